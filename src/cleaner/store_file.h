#pragma once
// A small JSON file the program keeps for itself (records, lists): written
// whole through a temporary file, and content that cannot be read is kept
// aside rather than written over, since it may be the only way back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace marsolin::cleaner {

struct StoreFileRules {
  // Whether old content can be read, besides being UTF-8.
  std::function<bool(std::string_view)> readable;
  // Names the kept-aside file "<file>.bad-<stamp>".
  std::uint64_t stamp = 0;
  // Begins every failure text ("写入迁移记录失败：").
  std::string_view failed;
  // Told where unreadable content went, once it is there.
  std::function<void(const std::filesystem::path&)> kept_aside;
};

// Replaces `file` with `text`. Unparsable content already there is first
// renamed aside, with the judge's leave; a file there that cannot be read
// at all (anything but "not found") is left as it is and the save fails.
Result<void> replace_store_file(const std::filesystem::path& file, std::string_view text, const StoreFileRules& rules);

}  // namespace marsolin::cleaner
