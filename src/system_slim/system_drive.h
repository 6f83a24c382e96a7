#pragma once
#include <optional>
#include <string_view>

namespace marsolin::system_slim {

// The first ASCII letter of a text, upper-cased; nothing when it has none.
inline std::optional<char> first_ascii_letter(std::string_view text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
  }
  return std::nullopt;
}

// The drive Windows is installed on: the first ASCII letter of SYSTEMDRIVE,
// 'C' when the variable is unset, not valid Unicode or holds no letter.
char system_drive_letter();

}  // namespace marsolin::system_slim
