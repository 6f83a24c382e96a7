#pragma once
// The recycle-bin category: the current user's deleted items on every drive,
// with the size, deletion time and original place Windows recorded.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/junk/categories.h"
#include "scanner/junk/recycle_info.h"

namespace marsolin::scanner::junk {

// The string SID of the process token's user, looked up once per process.
const std::optional<std::string>& current_user_sid();

std::optional<RecycleInfo> parse_recycle_info_file(const std::filesystem::path& path);

// Appends the current user's items of every drive to `result`.
void scan_recycle_bin(CleanupCategory code, CategoryResult& result);

// The same for a given SID and drive letters (in order); for tests.
void scan_recycle_bin_of(const std::string& sid, const std::vector<char>& drives, CleanupCategory code,
                         CategoryResult& result);

bool is_current_user_recycle_item(std::string_view path);

}  // namespace marsolin::scanner::junk
