#pragma once
// Finds files with identical content among the larger files in one user's
// personal folders of a drive (or its top-level folders when no profile is
// found). It only reads: the copies are offered, never chosen.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scanner/duplicates/duplicate_groups.h"

namespace marsolin::scanner::duplicates {

// What one search did, for the benchmark and the log.
struct DuplicateScanStats {
  std::uint64_t candidates = 0;       // files of a size worth comparing
  std::uint64_t same_size_files = 0;  // of those, files sharing a size
  std::uint64_t same_file_paths = 0;  // paths dropped as another path of a file already seen
  std::uint64_t hashed_files = 0;     // files read whole
  std::uint64_t bytes_read = 0;
};

// The folders searched on a drive, in search order.
std::vector<std::filesystem::path> duplicate_search_roots(char drive_letter);

// The sets of two or more files with one content, most reclaimable first.
std::vector<DuplicateGroup> find_duplicate_files(char drive_letter, DuplicateScanStats* stats = nullptr);

// SHA-256 of a whole file (64 lower-case hex digits), read in 128 KiB
// blocks; none when it cannot be opened or read.
std::optional<std::string> hash_file_sha256(const std::filesystem::path& path, std::uint64_t* bytes_read = nullptr);

}  // namespace marsolin::scanner::duplicates
