#include "scanner/registry/context_menu_program.h"

#include <array>

#include "core/trim.h"
#include "core/utf8.h"
#include "platform/case_fold.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace marsolin::registry {
namespace {

constexpr std::array<std::string_view, 5> k_script_hosts = {"rundll32", "msiexec", "regsvr32", "wscript", "cscript"};
constexpr std::uint32_t k_reparse_point = 0x400;

// The white-space-separated words of a text (Unicode white space).
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t len = 1;
    bool space = is_unicode_space(decode_utf8_at(text, i, len));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

bool ends_with_exe(std::string_view text) {
  return text.size() >= 5 && platform::ascii_lower(text.substr(text.size() - 4)) == ".exe";
}

bool has_separator(std::string_view text) { return text.find_first_of("\\/") != std::string_view::npos; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string join_folder(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  return out + std::string(name);
}

bool exists(const ProgramLookup& lookup, const std::string& path) { return lookup.exists && lookup.exists(path); }

bool is_class_id(std::string_view text) { return text.size() == 38 && text.front() == '{' && text.back() == '}'; }

}  // namespace

ProgramLookup process_program_lookup() {
  ProgramLookup lookup;
  lookup.env = [](std::string_view name) { return platform::environment_text(platform::to_wide(name).c_str()); };
  lookup.exists = [](const std::string& path) {
    std::filesystem::path p(platform::to_wide(path));
    auto attributes = platform::attributes_of(p);
    if (!attributes) return false;
    // A link counts only when what it leads to is there.
    return !(*attributes & k_reparse_point) || static_cast<bool>(platform::final_path(p));
  };
  return lookup;
}

std::vector<std::string> split_search_path(std::string_view path) { return platform::split_outside_quotes(path, ';'); }

std::optional<std::string> resolve_program_path(std::string_view name, const ProgramLookup& lookup) {
  if (has_separator(name)) return std::string(name);
  std::optional<std::string> root = lookup.env ? lookup.env("SystemRoot") : std::nullopt;
  std::string windows = root ? *root : std::string("C:\\Windows");
  for (const auto& candidate : {join_folder(join_folder(windows, "System32"), name),
                                join_folder(join_folder(windows, "SysWOW64"), name), join_folder(windows, name)}) {
    if (exists(lookup, candidate)) return candidate;
  }
  if (auto path = lookup.env ? lookup.env("PATH") : std::nullopt) {
    for (const auto& folder : split_search_path(*path)) {
      auto candidate = join_folder(folder, name);
      if (exists(lookup, candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string> program_path_from_command(std::string_view command, const ProgramLookup& lookup) {
  auto trimmed = trim_space(command);
  if (trimmed.empty()) return std::nullopt;
  std::string expanded = expand_percent_vars(trimmed, lookup.env);
  auto words = words_of(expanded);
  std::string_view first = words.empty() ? std::string_view(expanded) : words.front();
  std::string first_lower = platform::lower_full(first);
  for (auto host : k_script_hosts) {
    if (first_lower.find(host) != std::string::npos) return std::nullopt;
  }
  if (expanded.starts_with('"')) {
    std::size_t close = expanded.find('"', 1);
    if (close != std::string::npos) {
      auto inside = trim_space(std::string_view(expanded).substr(1, close - 1));
      if (!inside.empty()) return std::string(inside);
    }
  }
  // An unquoted path with spaces: the shortest run of words that names an
  // existing .exe.
  std::string run;
  for (auto word : words) {
    if (!run.empty()) run += ' ';
    run += word;
    if (ends_with_exe(run) && exists(lookup, run)) return run;
  }
  if (first.size() >= 3 && is_ascii_letter(first[0]) && first[1] == ':' && (first[2] == '\\' || first[2] == '/')) {
    return std::string(first);
  }
  if (first.starts_with("\\\\")) return std::string(first);
  if (ends_with_exe(first) && !has_separator(first)) return resolve_program_path(first, lookup);
  return std::nullopt;
}

std::optional<std::string> handler_class_id(std::string_view key_name,
                                            const std::optional<std::string>& default_value) {
  if (auto name = trim_space(key_name); is_class_id(name)) return std::string(name);
  if (default_value) {
    if (auto value = trim_space(*default_value); is_class_id(value)) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace marsolin::registry
