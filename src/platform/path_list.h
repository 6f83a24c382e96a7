#pragma once
// Lists of paths kept in order with each path once.
#include <filesystem>
#include <vector>

namespace marsolin::platform {

// Drops every path equal (component by component, letter case counting) to
// the one kept just before it; sort first for each path once.
void dedup_by_path(std::vector<std::filesystem::path>& paths);

}  // namespace marsolin::platform
