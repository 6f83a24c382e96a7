#pragma once
// Comparing paths as places, not as texts: "/" and "\" alike, the
// extended-length prefixes taken off, "." and ".." resolved, repeated and
// trailing separators dropped, letters folded with the full Unicode mapping.
#include <string>
#include <string_view>

namespace marsolin::platform {

// The comparison form of a full path ("c:\users\bob"); a drive root keeps
// its separator ("c:\"). A ".." above the root stays at the root.
std::string path_compare_form(std::string_view path);

// True when `inner` is `container` itself or lies below it, component by
// component ("c:\a" contains "C:/A/b" but not "c:\ab"). Empty texts contain
// nothing and lie nowhere.
bool path_contains(std::string_view container, std::string_view inner);

}  // namespace marsolin::platform
