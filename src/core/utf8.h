#pragma once
// One UTF-8 decoder for the whole program: conversion, validation, trimming.
#include <cstdint>
#include <string>
#include <string_view>

namespace marsolin {

inline constexpr std::uint32_t k_invalid_code_point = 0xFFFFFFFF;

// The code point that starts at `at` and its length in bytes. A broken,
// overlong or surrogate sequence reads as k_invalid_code_point of length 1.
std::uint32_t decode_utf8_at(std::string_view text, std::size_t at, std::size_t& length);

bool is_valid_utf8(std::string_view text);

// Appends one code point (not a surrogate) in UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace marsolin
