#pragma once
// The measurement both folder-size engines produce: per folder, the bytes
// and number of the files below it, keyed by `folder_key` (path_text.h), so
// two spellings of one folder ("C:\a\" and "C:/a") are one key.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/path_text.h"

namespace marsolin::scanner::hotspot {

struct FolderTotals {
  std::uint64_t total_size = 0;
  std::uint64_t file_count = 0;
  std::int64_t last_modified = 0;  // Unix milliseconds of the newest file; the walk reads none (0)
  bool operator==(const FolderTotals&) const = default;
};

// Adds one measurement to another: sizes saturate, the newest time wins.
inline void add_totals(FolderTotals& into, const FolderTotals& from) {
  std::uint64_t room = UINT64_MAX - into.total_size;
  into.total_size += from.total_size < room ? from.total_size : room;
  into.file_count += from.file_count;
  if (from.last_modified > into.last_modified) into.last_modified = from.last_modified;
}

// Folder path (a `folder_key`) to its totals.
using FolderSizeMap = std::unordered_map<std::string, FolderTotals>;

}  // namespace marsolin::scanner::hotspot
