#include "platform/drive_letter.h"

namespace marsolin::platform {
namespace {

template <class Char>
std::optional<char> first_letter(std::basic_string_view<Char> text) {
  for (Char c : text) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
  }
  return std::nullopt;
}

}  // namespace

std::optional<char> drive_letter_in(std::string_view text) { return first_letter(text); }
std::optional<char> drive_letter_in(std::wstring_view text) { return first_letter(text); }

}  // namespace marsolin::platform
