#pragma once
// Windows paths as UTF-8 text with "\" separators, taken apart and compared
// component by component without asking the file system, so the rules that
// work on paths build and test anywhere. No OS headers here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::scanner {

// The components of a path: the leading "\\" of an extended-length or UNC
// path stays with the first one; empty components are dropped.
std::vector<std::string_view> path_components(std::string_view path);

// One spelling per folder: components joined by "\", no trailing separator
// except on a drive root ("C:\").
std::string folder_key(std::string_view path);

// `base` joined with one more component.
std::string join_path(std::string_view base, std::string_view name);

// The parent folder's key; none for a drive root or a single component.
std::optional<std::string> parent_key(std::string_view path);

// The last component; "" for a drive root.
std::string_view last_component(std::string_view path);

// Component-wise equality (letter case counts).
bool same_path(std::string_view a, std::string_view b);

// Number of components of `path` below `root`; none when `path` does not
// lie under (or at) `root`.
std::optional<std::size_t> depth_below(std::string_view root, std::string_view path);

// The drive root of a letter: "C:\".
std::string drive_root(char letter);

}  // namespace marsolin::scanner
