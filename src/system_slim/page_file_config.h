#pragma once
// The page-file line of the slimming list, from the raw "PagingFiles" value
// of Memory Management: one configured file a string, "<path> <initial MB>
// <maximum MB>". Only advice: nothing here moves or deletes a page file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system_slim/slim_records.h"

namespace marsolin::system_slim {

struct PagingFileEntry {
  std::string path;                // as configured, trailing commas removed
  std::uint64_t maximum_size = 0;  // the maximum in bytes; 0 when absent or unreadable

  bool operator==(const PagingFileEntry&) const = default;
};

// The value's bytes as UTF-16LE strings (whatever the value's type), one
// entry per string that names a path like "X:\…".
std::vector<PagingFileEntry> parse_paging_files(std::string_view raw);

// The "pagefile" item; `file_length` answers a page file's real length, none
// when its metadata cannot be read (the configured maximum counts then).
SystemSlimItem build_pagefile_item(const std::vector<PagingFileEntry>& entries,
                                   const std::function<std::optional<std::uint64_t>(const std::string&)>& file_length);

}  // namespace marsolin::system_slim
