#include "platform/text.h"

#include <cstdint>

#include "core/utf8.h"

namespace marsolin::platform {
// Written by hand rather than with MultiByteToWideChar so the replacement
// rules are the same on every Windows version and under Wine.

std::wstring to_wide(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t at = 0, n = 0; at < s.size(); at += n) {
    std::uint32_t c = decode_utf8_at(s, at, n);
    if (c == k_invalid_code_point) {
      out.push_back(0xFFFD);
    } else if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

std::string to_utf8(std::wstring_view w) {
  // Paths are mostly ASCII: copy that run as it is, then decode the rest.
  std::size_t ascii = 0;
  while (ascii < w.size() && static_cast<std::uint16_t>(w[ascii]) < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(w[i]);
  if (ascii == w.size()) return out;
  out.reserve(ascii + (w.size() - ascii) * 3);
  auto unit_at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint16_t>(w[i])); };
  for (std::size_t i = ascii, n = 0; i < w.size(); i += n) append_utf8(out, decode_utf16_at(unit_at, w.size(), i, n));
  return out;
}

}  // namespace marsolin::platform
