#pragma once
// The two wildcard rules of the junk scans, "*" being the only special
// character in both. No OS headers here.
#include <string_view>

namespace marsolin::scanner::junk {

// A file name against a category pattern: both lower-cased, "*" any run of
// characters; a pattern without "*" matches every name that begins with it
// ("MEMORY.DMP" also takes "memory.dmp.old").
bool name_matches_pattern(std::string_view name, std::string_view pattern);

// One path component against a root pattern's component: "*" any run of
// characters, letter case significant, the whole name must match.
bool component_matches(std::string_view name, std::string_view pattern);

}  // namespace marsolin::scanner::junk
