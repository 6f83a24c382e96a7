#include "system_slim/slim_size_text.h"

#include <charconv>
#include <cmath>

namespace marsolin::system_slim {

std::string slim_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = 1ull << 20, gib = 1ull << 30;
  if (bytes < mib) return std::to_string(bytes / 1024) + " KB";
  const bool in_gb = bytes >= gib;
  // Scaling by a power of two is exact; to_chars then rounds the exact value.
  double scaled = std::ldexp(static_cast<double>(bytes), in_gb ? -30 : -20);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, scaled, std::chars_format::fixed, in_gb ? 2 : 1);
  return std::string(buf, r.ptr) + (in_gb ? " GB" : " MB");
}

}  // namespace marsolin::system_slim
