#pragma once
// The migration's small JSON files in the data directory (the records, the
// custom folders), replaced through the cleaner's store file: unreadable
// content is kept aside as "<file>.bad-<unix ms>".
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace marsolin::migration {

// Replaces `file` with `text`. Content already there that `readable` refuses
// is first renamed to "<file>.bad-<unix ms>". Failures begin with `failed`
// ("写入迁移记录失败：").
Result<void> replace_store_file(const std::filesystem::path& file, std::string_view text,
                                const std::function<bool(std::string_view)>& readable, std::string_view failed);

}  // namespace marsolin::migration
