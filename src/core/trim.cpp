#include "core/trim.h"

#include <cstdint>

#include "core/utf8.h"

namespace marsolin {
bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t n = 0;
    if (!is_unicode_space(decode_utf8_at(text, start, n))) break;
    start += n;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the first byte of the last code point.
    std::size_t at = end - 1;
    while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    std::size_t n = 0;
    std::uint32_t c = decode_utf8_at(text, at, n);
    if (at + n != end || !is_unicode_space(c)) break;
    end = at;
  }
  return text.substr(start, end - start);
}

}  // namespace marsolin
