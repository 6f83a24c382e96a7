#pragma once
// Paths longer than MAX_PATH reach Win32 only in the extended-length form
// ("\\?\C:\..." or "\\?\UNC\server\share\..."), which also turns off the
// system's own name rewriting; so it is made from a full, normalised path.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::platform {

// The full form of a path (GetFullPathNameW): absolute, "\" separators,
// "." and ".." resolved; an extended-length path comes back unchanged, and
// so does a full drive path with nothing to resolve (the system's step would
// trim a name's trailing dots and spaces and so name a sibling).
Result<std::wstring> full_path(const std::filesystem::path& path);

// The extended-length form of a full path; a path that already has a
// "\\?\" or "\\.\" prefix, or is not absolute, comes back unchanged.
std::wstring long_path(std::wstring_view full);

// The form a person reads and the page shows: "\\?\C:\x" becomes "C:\x",
// "\\?\UNC\s\h\x" becomes "\\s\h\x"; anything else stays.
std::wstring display_form(std::wstring_view path);

// Both steps at once; on failure the path as given.
std::wstring long_path_of(const std::filesystem::path& path);

}  // namespace marsolin::platform
