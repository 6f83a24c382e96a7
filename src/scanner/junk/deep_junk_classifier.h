#pragma once
// The deep scan's one rule: from a full path alone, the junk category of a
// file (a code 0 to 17, never the recycle bin's 3) or k_not_junk. Pure and
// thread-safe; the caller lends a scratch buffer so that millions of calls
// allocate nothing. No OS headers here.
#include <cstdint>
#include <string>
#include <string_view>

namespace marsolin::scanner::junk {

std::uint8_t classify_deep_junk_path(std::string_view path, std::string& scratch);
std::uint8_t classify_deep_junk_path(std::string_view path);

// The pre-filter alone: false when no marker begins at any separator, in
// which case the rule set cannot place the path either.
bool deep_junk_prefilter(std::string_view path);

// The rule set alone, on a path already lower-cased (ASCII) with "\" only.
std::uint8_t deep_junk_rules(std::string_view normalised);

}  // namespace marsolin::scanner::junk
