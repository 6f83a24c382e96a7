#include "scanner/junk/recycle_info.h"

#include <vector>

#include "core/utf8.h"
#include "platform/case_fold.h"
#include "platform/text.h"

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

// Rust-like trim test: any character that is not Unicode white space.
bool has_content(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = 1;
    std::uint32_t c = decode_utf8_at(utf8, i, n);
    bool space = c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                 (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
                 c == 0x3000;
    if (!space) return true;
    i += n;
  }
  return false;
}

using platform::ascii_lower;

}  // namespace

std::optional<RecycleInfo> parse_recycle_info(std::string_view bytes) {
  constexpr std::size_t k_header = 28;
  if (bytes.size() < k_header) return std::nullopt;
  if (read_le<std::uint64_t>(bytes, 0) != 2) return std::nullopt;
  std::uint32_t n = read_le<std::uint32_t>(bytes, 24);
  if (n == 0 || bytes.size() < k_header + 2 * std::uint64_t{n}) return std::nullopt;
  std::wstring units;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto u = read_le<std::uint16_t>(bytes, k_header + 2 * i);
    if (u == 0) break;
    units.push_back(static_cast<wchar_t>(u));
  }
  if (units.empty()) return std::nullopt;
  RecycleInfo info;
  info.original_path = platform::to_utf8(units);
  if (!has_content(info.original_path)) return std::nullopt;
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
