#include "platform/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/utf8.h"
#include "platform/char_classes.h"
#include "platform/unicode_tables.h"

namespace marsolin::platform {
namespace {

constexpr char32_t k_capital_sigma = 0x3A3;
constexpr char32_t k_final_sigma = 0x3C2;

bool all_ascii(auto text) {
  return std::all_of(text.begin(), text.end(), [](auto c) { return static_cast<std::uint32_t>(c) < 0x80; });
}

template <class Char>
std::basic_string<Char> ascii_lower_of(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c + ('a' - 'A'));
  }
  return out;
}

template <class Emit>
void emit_lower(char32_t c, Emit&& emit) {
  using namespace unicode_tables;
  auto pair =
      std::lower_bound(k_lower.begin(), k_lower.end(), c, [](const LowerPair& p, char32_t v) { return p.from < v; });
  if (pair != k_lower.end() && pair->from == c) {
    emit(pair->to);
    return;
  }
  for (const auto& e : k_lower_expansions) {
    if (e.from != c) continue;
    for (char32_t t : e.to) {
      if (t) emit(t);
    }
    return;
  }
  emit(c);
}

// A capital sigma is final when a cased letter comes before it and none after
// it, case-ignorable characters (apostrophes, marks) skipped on both sides.
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && is_case_ignorable(text[j - 1])) --j;
  if (j == 0 || !is_cased(text[j - 1])) return false;
  std::size_t k = i + 1;
  while (k < text.size() && is_case_ignorable(text[k])) ++k;
  return k == text.size() || !is_cased(text[k]);
}

template <class Emit>
void lower_all(const std::vector<char32_t>& text, Emit&& emit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == k_capital_sigma && is_final_sigma(text, i)) {
      emit(k_final_sigma);
    } else {
      emit_lower(text[i], emit);
    }
  }
}

}  // namespace

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string ascii_lower(std::string_view text) { return ascii_lower_of(text); }
std::wstring ascii_lower(std::wstring_view text) { return ascii_lower_of(text); }

std::u32string lower_code_point(char32_t c) {
  std::u32string out;
  emit_lower(c, [&](char32_t v) { out.push_back(v); });
  return out;
}

std::string lower_full(std::string_view utf8) {
  if (all_ascii(utf8)) return ascii_lower_of(utf8);
  std::vector<char32_t> points;
  points.reserve(utf8.size());
  for (std::size_t at = 0, n = 0; at < utf8.size(); at += n) {
    std::uint32_t c = decode_utf8_at(utf8, at, n);
    points.push_back(c == k_invalid_code_point ? 0xFFFD : c);
  }
  std::string out;
  out.reserve(utf8.size() + 8);
  lower_all(points, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::wstring lower_full(std::wstring_view wide) {
  if (all_ascii(wide)) return ascii_lower_of(wide);
  std::vector<char32_t> points;
  points.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<std::uint16_t>(wide[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      char32_t low = static_cast<std::uint16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    points.push_back(c);  // an unpaired surrogate passes as itself
  }
  std::wstring out;
  out.reserve(wide.size() + 4);
  lower_all(points, [&](char32_t c) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  });
  return out;
}

}  // namespace marsolin::platform
