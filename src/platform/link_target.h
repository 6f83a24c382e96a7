#pragma once
// Where a symbolic link or junction points, as its reparse data says (the
// link itself is opened, never followed). Wine's host links carry no data
// to read, so callers that need a target take this through a seam.
#include <filesystem>
#include <optional>

namespace marsolin::platform {

// The target as stored: absolute, or relative to the link's folder for a
// relative symbolic link; none when the path is no readable link.
std::optional<std::filesystem::path> read_link_target(const std::filesystem::path& link);

}  // namespace marsolin::platform
