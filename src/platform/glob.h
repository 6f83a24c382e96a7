#pragma once
// The paths a wildcard path stands for on this machine.
#include <filesystem>
#include <vector>

#include "platform/wildcard.h"

namespace marsolin::platform {

// `base` as it is, then each segment below it: a plain segment joined as
// written (the file system looks it up, ignoring letter case), a wild one
// matched against the names listed in each folder reached so far, in
// ascending name order (UTF-8 bytes). A folder that cannot be listed gives
// nothing; plain paths are not checked for existence.
std::vector<std::filesystem::path> expand_wildcard_path(const std::filesystem::path& base,
                                                        const std::vector<WildcardSegment>& segments);

// `base` and one more component, with exactly one "\" between them.
std::filesystem::path join_component(const std::filesystem::path& base, const std::wstring& name);

}  // namespace marsolin::platform
