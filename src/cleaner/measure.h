#pragma once
// How much a path to be deleted holds: a file's length, or the regular files
// of a folder down to a depth. Links are neither counted nor entered, and
// entries that cannot be read are passed over.
#include <cstdint>
#include <string>

namespace marsolin::cleaner {

struct Measured {
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
};

// `max_depth` 1 counts only the folder's direct entries.
Measured measure_path(const std::wstring& win32, std::uint32_t max_depth);

}  // namespace marsolin::cleaner
