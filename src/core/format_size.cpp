#include "core/format_size.h"

#include <charconv>
#include <cmath>

namespace marsolin {

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
  if (bytes < kib) return std::to_string(bytes) + " B";

  int shift = 30;
  const char* unit = " GB";
  if (bytes < mib) {
    shift = 10;
    unit = " KB";
  } else if (bytes < gib) {
    shift = 20;
    unit = " MB";
  }
  // Scaling by a power of two is exact, so only the conversion rounds.
  double scaled = std::ldexp(static_cast<double>(bytes), -shift);
  char buf[64];
  // to_chars rounds the exact binary value correctly, ties to even; printf
  // in some C runtimes does not.
  auto r = std::to_chars(buf, buf + sizeof buf, scaled, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr) + unit;
}

}  // namespace marsolin
