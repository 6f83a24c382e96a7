#pragma once
// A 32-bit float field written to JSON with the shortest digits that read
// back as the same float (12.5f stays 12.5, 0.1f is 0.1 and not
// 0.10000000149011612), as a record's single-precision field should look.
#include <charconv>
#include <cstdlib>
#include <string>

namespace marsolin {

inline double json_f32(float value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc{}) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

}  // namespace marsolin
