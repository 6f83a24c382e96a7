#include "system_slim/os_version.h"

#include <limits>

#include "core/strfmt.h"

namespace marsolin::system_slim {

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

std::string os_version_text(const WindowsVersionValues& v) {
  if (v.product_name.empty()) return "Windows";
  std::string edition = v.product_name;
  auto build = parse_build_number(v.current_build);
  if (build && *build >= 22000) {
    constexpr std::string_view from = "Windows 10", to = "Windows 11";
    for (auto at = edition.find(from); at != std::string::npos; at = edition.find(from, at + to.size())) {
      edition.replace(at, from.size(), to);
    }
  }
  if (!v.display_version.empty()) {
    return strfmt("{} {} (Build {}.{})", edition, v.display_version, v.current_build, v.ubr);
  }
  return strfmt("{} (Build {}.{})", edition, v.current_build, v.ubr);
}

}  // namespace marsolin::system_slim
