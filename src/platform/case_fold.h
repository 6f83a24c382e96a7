#pragma once
// Lower-casing for path comparison: the full Unicode mapping (not ASCII only),
// with the final-sigma rule, so "ΟΔΟΣ" and "οδος" compare as they read.
#include <string>
#include <string_view>

namespace marsolin::platform {

// UTF-8 in, UTF-8 out; invalid sequences become U+FFFD first.
std::string lower_full(std::string_view utf8);
std::wstring lower_full(std::wstring_view wide);

}  // namespace marsolin::platform
