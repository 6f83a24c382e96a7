#pragma once
// The length of what a path leads to when that is a regular file.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace marsolin::platform {

// Links followed; none when it cannot be read or leads to a folder.
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path);

}  // namespace marsolin::platform
