#include "core/utf8.h"

namespace marsolin {

std::uint32_t decode_utf8_at(std::string_view s, std::size_t at, std::size_t& length) {
  auto b = static_cast<unsigned char>(s[at]);
  length = 1;
  if (b < 0x80) return b;
  int extra = 0;
  std::uint32_t c = 0, min = 0;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1Fu, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0Fu, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07u, min = 0x10000;
  } else {
    return k_invalid_code_point;
  }
  if (at + static_cast<std::size_t>(extra) >= s.size()) return k_invalid_code_point;
  for (int i = 1; i <= extra; ++i) {
    auto n = static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    if ((n & 0xC0) != 0x80) return k_invalid_code_point;
    c = (c << 6) | (n & 0x3Fu);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return k_invalid_code_point;
  length = static_cast<std::size_t>(extra) + 1;
  return c;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0, n = 0; at < text.size(); at += n) {
    if (decode_utf8_at(text, at, n) == k_invalid_code_point) return false;
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t c) {
  char bytes[4];
  out.append(bytes, encode_utf8(bytes, c));
}

}  // namespace marsolin
