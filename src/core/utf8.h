#pragma once
// One UTF-8 decoder for the whole program: conversion, validation, trimming.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marsolin {

inline constexpr std::uint32_t k_invalid_code_point = 0xFFFFFFFF;

// The code point that starts at `at` and its length in bytes. A broken,
// overlong or surrogate sequence reads as k_invalid_code_point of length 1.
std::uint32_t decode_utf8_at(std::string_view text, std::size_t at, std::size_t& length);

bool is_valid_utf8(std::string_view text);

// Writes one code point (not a surrogate) in UTF-8 at `at` (room for four
// bytes); answers the byte after it. Inline, so the table parser that also
// builds without the rest of the program can use it.
inline char* encode_utf8(char* at, std::uint32_t c) {
  if (c < 0x80) {
    *at++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *at++ = static_cast<char>(0xC0 | (c >> 6));
    *at++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *at++ = static_cast<char>(0xE0 | (c >> 12));
    *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *at++ = static_cast<char>(0xF0 | (c >> 18));
    *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return at;
}

// The code point at unit `i` of a UTF-16 text of `size` units, read through
// `unit_at(i)`, and how many units it takes; an unpaired surrogate reads as
// U+FFFD of one unit.
template <class UnitAt>
std::uint32_t decode_utf16_at(UnitAt unit_at, std::size_t size, std::size_t i, std::size_t& length) {
  std::uint32_t c = unit_at(i);
  length = 1;
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size) {
    std::uint32_t low = unit_at(i + 1);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      length = 2;
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
}

// Appends one code point (not a surrogate) in UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace marsolin
