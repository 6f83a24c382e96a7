#pragma once
// The recycle bin's "$I" metadata files and the test of whether a path is an
// item of one user's recycle bin. No OS headers here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marsolin::scanner::junk {

struct RecycleInfo {
  std::string original_path;
  std::uint64_t size = 0;
  std::int64_t deleted_time = 0;  // Unix seconds
};

// The bytes of a "$I" file of version 2; nothing when they fail a check.
std::optional<RecycleInfo> parse_recycle_info(std::string_view bytes);

// True when `path` names an item of `sid`'s recycle folder ("$R…") or lies
// inside one: after "/" is read as "\", ASCII letters are lower-cased and a
// leading "\\?\" is dropped, the path must begin with
// "<drive>:\$recycle.bin\<sid>\$r" and go on beyond it.
bool is_recycle_item_of(std::string_view path, std::string_view sid);

}  // namespace marsolin::scanner::junk
