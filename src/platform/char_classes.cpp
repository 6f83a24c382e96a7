#include "platform/char_classes.h"

#include <algorithm>

#include "platform/unicode_tables.h"

namespace marsolin::platform {

namespace unicode_tables {
bool contains(std::span<const CodeRange> ranges, char32_t c) {
  auto it =
      std::upper_bound(ranges.begin(), ranges.end(), c, [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}
}  // namespace unicode_tables

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= U'a' && (c | 0x20) <= U'z';
  return unicode_tables::contains(unicode_tables::k_alphabetic, c);
}
bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  return unicode_tables::contains(unicode_tables::k_numeric, c);
}
bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  return unicode_tables::contains(unicode_tables::k_decimal_digit, c);
}
bool is_cased(char32_t c) { return unicode_tables::contains(unicode_tables::k_cased, c); }
bool is_case_ignorable(char32_t c) { return unicode_tables::contains(unicode_tables::k_case_ignorable, c); }

const char* unicode_version() { return unicode_tables::k_version; }

}  // namespace marsolin::platform
