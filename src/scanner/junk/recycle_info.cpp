#include "scanner/junk/recycle_info.h"

#include <vector>


namespace marsolin::scanner::junk {
namespace {

template <class T>
T read_le(std::string_view bytes, std::size_t at) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    v |= static_cast<T>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return v;
}

bool is_space(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// UTF-16 units to UTF-8, an unpaired surrogate becoming U+FFFD; reports
// whether any character is not white space.
std::string utf16_to_utf8(const std::vector<char16_t>& units, bool& has_content) {
  std::string out;
  has_content = false;
  auto put = [&](char32_t c) {
    if (!is_space(c)) has_content = true;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<RecycleInfo> parse_recycle_info(std::string_view bytes) {
  constexpr std::size_t k_header = 28;
  if (bytes.size() < k_header) return std::nullopt;
  if (read_le<std::uint64_t>(bytes, 0) != 2) return std::nullopt;
  std::uint32_t n = read_le<std::uint32_t>(bytes, 24);
  if (n == 0 || bytes.size() < k_header + 2 * std::uint64_t{n}) return std::nullopt;
  std::vector<char16_t> units;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto u = read_le<std::uint16_t>(bytes, k_header + 2 * i);
    if (u == 0) break;
    units.push_back(static_cast<char16_t>(u));
  }
  if (units.empty()) return std::nullopt;
  bool has_content = false;
  RecycleInfo info;
  info.original_path = utf16_to_utf8(units, has_content);
  if (!has_content) return std::nullopt;
  info.size = read_le<std::uint64_t>(bytes, 8);
  std::uint64_t seconds = read_le<std::uint64_t>(bytes, 16) / 10'000'000;
  constexpr std::uint64_t k_epoch = 11'644'473'600;
  info.deleted_time = seconds >= k_epoch ? static_cast<std::int64_t>(seconds - k_epoch) : 0;
  return info;
}

bool is_recycle_item_of(std::string_view path, std::string_view sid) {
  if (sid.empty()) return false;
  std::string p(path);
  for (char& c : p) c = c == '/' ? '\\' : ascii_lower(c);
  std::string_view s = p;
  if (s.starts_with("\\\\?\\")) s.remove_prefix(4);
  if (s.size() < 3 || !(s[0] >= 'a' && s[0] <= 'z') || s[1] != ':') return false;
  std::string marker = "\\$recycle.bin\\";
  for (char c : sid) marker.push_back(ascii_lower(c));
  marker += "\\$r";
  s.remove_prefix(2);
  return s.size() > marker.size() && s.starts_with(marker);
}

}  // namespace marsolin::scanner::junk
