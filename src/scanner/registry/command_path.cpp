#include "scanner/registry/command_path.h"

#include <array>
#include <utility>

#include "core/trim.h"
#include "core/utf8.h"
#include "platform/case_fold.h"

namespace marsolin::registry {
namespace {

// Where the common folders lie on a default installation, for a variable the
// process does not have.
std::optional<std::string> fallback_value(std::string_view name) {
  static const std::array<std::pair<const char*, const char*>, 10> table{{
      {"TMP", "C:\\Windows\\Temp"},
      {"TEMP", "C:\\Windows\\Temp"},
      {"WINDIR", "C:\\Windows"},
      {"SYSTEMROOT", "C:\\Windows"},
      {"APPDATA", "C:\\Users\\Default\\AppData\\Roaming"},
      {"LOCALAPPDATA", "C:\\Users\\Default\\AppData\\Local"},
      {"USERPROFILE", "C:\\Users\\Default"},
      {"PROGRAMDATA", "C:\\ProgramData"},
      {"PROGRAMFILES", "C:\\Program Files"},
      {"PROGRAMFILES(X86)", "C:\\Program Files (x86)"},
  }};
  std::string upper(name);
  for (auto& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const auto& [key, value] : table) {
    if (upper == key) return std::string(value);
  }
  return std::nullopt;
}

std::string_view first_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    auto c = decode_utf8_at(text, i, len);
    if (is_unicode_space(c)) break;
    i += len;
  }
  return text.substr(0, i);
}

// The second code point of the text, or 0.
std::uint32_t second_code_point(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t len = 1;
  decode_utf8_at(text, 0, len);
  if (len >= text.size()) return 0;
  std::size_t len2 = 1;
  return decode_utf8_at(text, len, len2);
}

}  // namespace

std::string expand_percent_vars(std::string_view text, const EnvironmentLookup& env) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    if (close == open + 1) {  // "%%": no name, the second sign may open a reference
      out.append(text.substr(i, open + 1 - i));
      i = open + 1;
      continue;
    }
    out.append(text.substr(i, open - i));
    auto name = text.substr(open + 1, close - open - 1);
    std::optional<std::string> value = env ? env(name) : std::nullopt;
    out += value ? *value : std::string(text.substr(open, close - open + 1));
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

bool is_program_file_path(std::string_view text) {
  std::string lower = platform::lower_full(text);
  if (lower.size() < 5) return false;
  std::string_view v(lower);
  if (!(v.ends_with(".exe") || v.ends_with(".dll") || v.ends_with(".sys"))) return false;
  if (second_code_point(v) == ':') return true;
  if (!v.starts_with('%')) return false;
  std::size_t second = v.find('%', 1);
  return second != std::string_view::npos && v.find('\\', second + 1) != std::string_view::npos;
}

std::optional<std::string> expand_command_program_path(std::string_view command, const EnvironmentLookup& env) {
  auto text = trim_space(command);
  if (text.empty()) return std::nullopt;
  std::optional<std::string> candidate;
  if (text.front() == '"') {
    std::size_t close = text.find('"', 1);
    if (close != std::string_view::npos) {
      auto quoted = text.substr(1, close - 1);
      if (is_program_file_path(quoted)) candidate = std::string(quoted);
    }
  }
  if (!candidate) {
    auto word = first_word(text);
    while (!word.empty() && word.back() == ',') word.remove_suffix(1);
    if (word.empty() || !is_program_file_path(word)) return std::nullopt;
    candidate = std::string(word);
  }
  return expand_percent_vars(*candidate, [&env](std::string_view name) {
    std::optional<std::string> value = env ? env(name) : std::nullopt;
    return value ? value : fallback_value(name);
  });
}

bool cmp_lowercase(std::string_view a, std::string_view b) { return platform::lower_full(a) < platform::lower_full(b); }

bool cmp_kind_then_name(std::string_view status_a, std::string_view name_a, std::string_view status_b,
                        std::string_view name_b) {
  auto rank = [](std::string_view s) { return s == "missing" ? 0 : s == "ok" ? 1 : 2; };
  if (rank(status_a) != rank(status_b)) return rank(status_a) < rank(status_b);
  return cmp_lowercase(name_a, name_b);
}

}  // namespace marsolin::registry
