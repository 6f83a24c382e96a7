// The text side of the version reader: no operating system here.
#include <array>
#include <cstdint>

#include "core/trim.h"
#include "version_info/version_info.h"

namespace marsolin::version_info {
namespace {

constexpr std::array<std::string_view, 4> k_generic_names = {"unknown", "Windows Operating System",
                                                             "Microsoft Windows Operating System",
                                                             "Microsoft\xC2\xAE Windows\xC2\xAE Operating System"};
constexpr std::array<std::string_view, 5> k_executable_extensions = {".exe", ".dll", ".com", ".bat", ".cmd"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool has_cjk(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  // Both ranges are three-byte sequences; the text is valid UTF-8.
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if ((p[i] & 0xF0) != 0xE0) continue;
    std::uint32_t c = ((p[i] & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) return true;
  }
  return false;
}

}  // namespace

bool is_meaningful_name(std::string_view name) {
  name = trim_space(name);
  if (name.size() < 2) return false;
  for (auto generic : k_generic_names) {
    if (equal_ignoring_ascii_case(name, generic)) return false;
  }
  return true;
}

std::string extract_executable_path(std::string_view command_line) {
  std::string_view text = trim_space(command_line);
  if (!text.empty() && text.front() == '"') {
    auto close = text.find('"', 1);
    if (close != std::string_view::npos) return std::string(text.substr(1, close - 1));
  }
  std::string folded(text);
  for (auto& c : folded) c = lower(c);
  for (auto ext : k_executable_extensions) {
    auto at = folded.find(ext);
    if (at != std::string::npos) return std::string(text.substr(0, at + ext.size()));
  }
  return std::string(text);
}

std::optional<std::string> choose_display_name(std::string_view company, std::string_view product,
                                               std::string_view description) {
  company = trim_space(company);
  product = trim_space(product);
  description = trim_space(description);
  if (is_meaningful_name(company) && has_cjk(company)) return std::string(company);
  if (is_meaningful_name(product)) return std::string(product);
  if (is_meaningful_name(description)) return std::string(description);
  return std::nullopt;
}

}  // namespace marsolin::version_info
