#pragma once
// Lower-casing for comparison and keys: the full Unicode lower-case mapping
// (not ASCII only; "İ" gives two code points) with the final-sigma rule, so
// "ΟΔΟΣ" and "οδος" compare as they read. From tables built with the program,
// so Windows and Wine give the same text, and so do later versions of either.
#include <string>
#include <string_view>

namespace marsolin::platform {

// UTF-8 in, UTF-8 out; invalid sequences become U+FFFD first.
std::string lower_full(std::string_view utf8);
// An unpaired surrogate stays as it is (a file name may hold one).
std::wstring lower_full(std::wstring_view wide);
// Only A-Z lowered: for names the system spells in ASCII (extensions,
// device and server names, URL schemes, recycle-bin suffixes), where a
// full mapping would make two names that the system tells apart equal.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
std::wstring ascii_lower(std::wstring_view text);

// One code point out of context (a capital sigma gives σ): one to three code points.
std::u32string lower_code_point(char32_t c);

}  // namespace marsolin::platform
