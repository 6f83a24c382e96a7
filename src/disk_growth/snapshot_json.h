#pragma once
// The store's records as text without a document tree: a snapshot holds
// hundreds of thousands of folders and its shards millions of lines, and a
// tree per record costs more than the bytes themselves.
#include <cstdint>
#include <string>
#include <string_view>

#include "disk_growth/snapshot.h"

namespace marsolin::disk_growth {

// Quick readers for the records the store writes. They answer true only for
// a text the strict reader accepts, with the same values; on anything else
// (a fault, or a form they do not bother with, such as an unknown key
// holding a list) they answer false and the strict reader decides and words
// the refusal.
bool quick_read_disk_snapshot(std::string_view text, DiskSnapshot& out);
bool quick_read_shard_line(std::string_view text, DiskFileShardEntry& out);

// Compact JSON, the same bytes as the document's own dump. False when a text
// is not valid UTF-8 (nothing useful is appended then): the dump's exception
// words that failure.
bool append_shard_line(std::string& out, std::string_view parent, std::string_view name, std::uint64_t size,
                       std::int64_t modified);
bool append_disk_snapshot(std::string& out, const DiskSnapshot& snapshot);

}  // namespace marsolin::disk_growth
