#include "scanner/leftovers/vocabulary.h"

#include <algorithm>
#include <array>

#include "core/trim.h"
#include "core/utf8.h"
#include "platform/case_fold.h"
#include "platform/char_classes.h"

namespace marsolin::scanner::leftovers {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return platform::ascii_lower(x) == platform::ascii_lower(y);
         });
}

bool is_ascii_alnum(std::uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_token_char(std::uint32_t c) {
  if (c < 0x80) return is_ascii_alnum(c);
  return platform::is_alphabetic(static_cast<char32_t>(c)) || platform::is_numeric(static_cast<char32_t>(c));
}

// Runs of decimal digits (any script) starting at `at`; false when none.
bool take_digits(std::string_view text, std::size_t& at) {
  std::size_t start = at;
  while (at < text.size()) {
    std::size_t n = 0;
    std::uint32_t c = decode_utf8_at(text, at, n);
    if (!platform::is_decimal_digit(static_cast<char32_t>(c))) break;
    at += n;
  }
  return at > start;
}

enum class PartKind { prefix, root, name, current, parent };
struct Part {
  PartKind kind;
  std::string text;
};

std::size_t find_separator(std::string_view text, std::size_t from, bool backslash_only) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\' || (!backslash_only && text[i] == '/')) return i;
  }
  return std::string_view::npos;
}

std::vector<Part> parse_path(std::string_view path) {
  std::vector<Part> parts;
  std::size_t at = 0;
  bool verbatim = false;
  auto up_to = [&](std::size_t end) { return end == std::string_view::npos ? path.size() : end; };
  if (path.starts_with("\\\\?\\")) {
    // Extended-length: nothing is normalised and only "\" separates.
    verbatim = true;
    std::size_t end = up_to(find_separator(path, 4, true));
    if (ascii_iequal(path.substr(4, end - 4), "UNC")) {
      end = up_to(find_separator(path, end + 1, true));                         // server
      if (end < path.size()) end = up_to(find_separator(path, end + 1, true));  // share
    }
    parts.push_back({PartKind::prefix, std::string(path.substr(0, end))});
    at = end;
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    bool device = path.size() >= 4 && path[2] == '.' && is_separator(path[3]);
    std::size_t end = up_to(find_separator(path, device ? 4 : 2, false));
    if (!device && end < path.size()) end = up_to(find_separator(path, end + 1, false));  // share
    std::string prefix(path.substr(0, end));
    std::replace(prefix.begin(), prefix.end(), '/', '\\');
    parts.push_back({PartKind::prefix, std::move(prefix)});
    at = end;
  } else if (path.size() >= 2 && path[1] == ':' && static_cast<unsigned char>(path[0]) < 0x80) {
    parts.push_back({PartKind::prefix, std::string(path.substr(0, 2))});
    at = 2;
  }
  if (at < path.size() && (path[at] == '\\' || (!verbatim && path[at] == '/'))) {
    parts.push_back({PartKind::root, "\\"});
  }
  bool first = true;
  while (at < path.size()) {
    while (at < path.size() && (path[at] == '\\' || (!verbatim && path[at] == '/'))) ++at;
    if (at >= path.size()) break;
    std::size_t end = up_to(find_separator(path, at, verbatim));
    std::string_view name = path.substr(at, end - at);
    at = end;
    if (name == ".") {
      // Only a relative path keeps its leading ".".
      if (first && parts.empty()) parts.push_back({PartKind::current, "."});
    } else if (name == "..") {
      parts.push_back({PartKind::parent, ".."});
    } else {
      parts.push_back({PartKind::name, std::string(name)});
    }
    first = false;
  }
  return parts;
}

constexpr std::array<std::string_view, 11> k_generic_path_names = {"users",
                                                                   "local",
                                                                   "public",
                                                                   "appdata",
                                                                   "roaming",
                                                                   "windows",
                                                                   "locallow",
                                                                   "programdata",
                                                                   "program files",
                                                                   "administrator",
                                                                   "program files (x86)"};

}  // namespace

std::vector<KnownFolderPattern> build_known_folder_patterns() {
  using K = PatternKind;
  return {
      {K::Exact, "microsoft"},
      {K::Exact, "windows"},
      {K::Exact, "packages"},
      {K::Exact, "windowsapps"},
      {K::Exact, "connecteddevicesplatform"},
      {K::Exact, "comms"},
      {K::Exact, "d3dscache"},
      {K::Exact, "diagnostics"},
      {K::Exact, "publishers"},
      {K::Exact, "temp"},
      {K::Exact, "temporary internet files"},
      {K::Exact, "nvidia"},
      {K::Exact, "nvidia corporation"},
      {K::Exact, "amd"},
      {K::Exact, "intel"},
      {K::Exact, "realtek"},
      {K::Exact, "asus"},
      {K::Exact, "msi"},
      {K::Exact, "gigabyte"},
      {K::Exact, "logitech"},
      {K::Exact, "razer"},
      {K::Exact, "corsair"},
      {K::Exact, "steelseries"},
      {K::Exact, ".net"},
      {K::Exact, "dotnet"},
      {K::Exact, "java"},
      {K::Exact, "python"},
      {K::Prefix, "python3"},
      {K::Exact, "node"},
      {K::Exact, "nodejs"},
      {K::Exact, "npm"},
      {K::Exact, "yarn"},
      {K::Exact, "rust"},
      {K::Exact, "cargo"},
      {K::Exact, "go"},
      {K::Exact, "golang"},
      {K::Exact, "vscode"},
      {K::Exact, "visual studio"},
      {K::Prefix, "visual studio"},
      {K::Exact, "jetbrains"},
      {K::Exact, "git"},
      {K::Exact, "github"},
      {K::Exact, "docker"},
      {K::Exact, "wsl"},
      {K::Exact, "tauri"},
      {K::Exact, "electron"},
      {K::Exact, "flutter"},
      {K::Exact, "android"},
      {K::Exact, "gradle"},
      {K::Exact, "maven"},
      {K::Exact, "composer"},
      {K::Exact, "pip"},
      {K::Exact, "conda"},
      {K::Exact, "anaconda"},
      {K::Exact, "miniconda"},
      {K::Exact, "virtualenv"},
      {K::Exact, "pnpm"},
      {K::Exact, "bun"},
      {K::Exact, "deno"},
      {K::Exact, "application data"},
      {K::Exact, "local settings"},
      {K::Exact, "history"},
      {K::Exact, "cookies"},
      {K::Exact, "cache"},
      {K::Exact, "caches"},
      {K::Exact, "logs"},
      {K::Exact, "crash reports"},
      {K::Exact, "crashdumps"},
      {K::Exact, "npm-cache"},
      {K::Exact, "pnpm-cache"},
      {K::Exact, "google"},
      {K::Exact, "chrome"},
      {K::Exact, "edge"},
      {K::Exact, "firefox"},
      {K::Exact, "mozilla"},
      {K::Exact, "opera"},
      {K::Prefix, "opera"},
      {K::Exact, "brave"},
      {K::Exact, "vivaldi"},
      {K::Exact, "wechat"},
      {K::Exact, "tencent"},
      {K::Exact, "qq"},
      {K::Exact, "discord"},
      {K::Exact, "slack"},
      {K::Exact, "zoom"},
      {K::Exact, "teams"},
      {K::Exact, "skype"},
      {K::Exact, "telegram"},
      {K::Exact, "telegram desktop"},
      {K::Exact, "whatsapp"},
      {K::Exact, "steam"},
      {K::Exact, "epic games"},
      {K::Exact, "ubisoft"},
      {K::Exact, "origin"},
      {K::Exact, "ea"},
      {K::Exact, "blizzard"},
      {K::Exact, "battle.net"},
      {K::Exact, "riot games"},
      {K::Exact, "adobe"},
      {K::Exact, "autodesk"},
      {K::Exact, "office"},
      {K::Exact, "onedrive"},
      {K::Exact, "dropbox"},
      {K::Exact, "icloud"},
      {K::Exact, "spotify"},
      {K::Exact, "vlc"},
      {K::Exact, "potplayer"},
      {K::Exact, "7-zip"},
      {K::Exact, "winrar"},
      {K::Exact, "bandizip"},
      {K::Exact, "jianyingpro"},
      {K::Prefix, "jianyingpro"},
      {K::Exact, "jianying"},
      {K::Prefix, "jianying"},
      {K::Exact, "capcut"},
      {K::Prefix, "capcut"},
      {K::Wildcard, ".*"},
      {K::Exact, "davinci resolve"},
      {K::Exact, "blackmagic design"},
      {K::Exact, "obs-studio"},
      {K::Exact, "obs studio"},
      {K::Exact, "figma"},
      {K::Exact, "comfyui"},
  };
}

bool is_known_folder_name(const std::vector<KnownFolderPattern>& patterns, std::string_view folder_name) {
  const std::string name = platform::lower_full(folder_name);
  for (const auto& p : patterns) {
    std::string_view t = p.text;
    switch (p.kind) {
      case PatternKind::Exact:
        if (name == t) return true;
        break;
      case PatternKind::Prefix:
        if (name.starts_with(t)) return true;
        break;
      case PatternKind::Wildcard:
        if (t.ends_with('*')) {
          if (name.starts_with(t.substr(0, t.size() - 1))) return true;
        } else if (t.starts_with('*')) {
          if (name.ends_with(t.substr(1))) return true;
        } else if (name == t) {
          return true;
        }
        break;
    }
  }
  return false;
}

const std::vector<std::string_view>& generic_name_words() {
  static const std::vector<std::string_view> words = {
      "app",      "apps",     "application", "applications", "desktop", "client",    "service", "services", "updater",
      "update",   "updates",  "setup",       "installer",    "install", "uninstall", "helper",  "launcher", "runtime",
      "editor",   "viewer",   "player",      "manager",      "studio",  "suite",     "tools",   "tool",     "utils",
      "utility",  "common",   "shared",      "system",       "program", "programs",  "files",   "folder",   "cache",
      "data",     "config",   "settings",    "user",         "current", "version",   "bin",     "lib",      "node",
      "electron", "chromium", "portable",    "windows",      "x64",     "x86",       "win32",   "win64",    "preview",
      "beta",     "alpha",    "nightly"};
  return words;
}

bool is_generic_name_word(std::string_view token) {
  const auto& words = generic_name_words();
  return std::find(words.begin(), words.end(), token) != words.end();
}

bool is_generic_folder_name(std::string_view lower_name) {
  static constexpr std::array<std::string_view, 21> names = {
      "log",       "tmp",       "logs",       "temp",       "data",        "cache",       "icons",
      "caches",    "config",    "backup",     "update",     "backups",     "updates",     "settings",
      "telemetry", "downloads", "crashdumps", "thumbnails", "preferences", "diagnostics", "crash reports"};
  return std::find(names.begin(), names.end(), lower_name) != names.end();
}

std::vector<std::string> name_tokens_in_order(std::string_view lower_text) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < lower_text.size()) {
    std::size_t start = at;
    bool digits_only = true;
    while (at < lower_text.size()) {
      std::size_t n = 0;
      std::uint32_t c = decode_utf8_at(lower_text, at, n);
      if (!is_token_char(c)) break;
      if (!(c >= '0' && c <= '9')) digits_only = false;
      at += n;
    }
    if (at > start) {
      std::string_view token = lower_text.substr(start, at - start);
      if (token.size() >= 4 && !digits_only && !is_generic_name_word(token) &&
          std::find(tokens.begin(), tokens.end(), token) == tokens.end()) {
        tokens.emplace_back(token);
      }
    } else {
      std::size_t n = 0;
      (void)decode_utf8_at(lower_text, at, n);
      at += n ? n : 1;
    }
  }
  return tokens;
}

void add_name_tokens(std::string_view lower_text, std::set<std::string>& tokens) {
  for (auto& t : name_tokens_in_order(lower_text)) tokens.insert(std::move(t));
}

bool matches_reverse_domain_pattern(std::string_view text) {
  std::size_t labels = 0;
  std::size_t at = 0;
  while (true) {
    if (at >= text.size() || !(text[at] >= 'a' && text[at] <= 'z')) return false;
    ++at;
    while (at < text.size() && ((text[at] >= 'a' && text[at] <= 'z') || (text[at] >= '0' && text[at] <= '9'))) ++at;
    ++labels;
    if (at == text.size()) return labels >= 3;
    if (text[at] != '.') return false;
    ++at;
  }
}

bool matches_version_pattern(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && text[at] == 'v') ++at;
  if (!take_digits(text, at)) return false;
  int groups = 0;
  while (at < text.size()) {
    if (text[at] != '.' || groups == 3) return false;
    ++at;
    if (!take_digits(text, at)) return false;
    ++groups;
  }
  return groups >= 1;
}

bool matches_updater_pattern(std::string_view text) {
  auto boundary = [](char c) { return c == '-' || c == '_' || c == '.' || c == ' '; };
  if (text.ends_with("updater")) return true;
  for (std::size_t i = text.find("update"); i != std::string_view::npos; i = text.find("update", i + 1)) {
    if (i > 0 && !boundary(text[i - 1])) continue;
    for (std::string_view word : {std::string_view("updater"), std::string_view("update")}) {
      if (text.substr(i).starts_with(word)) {
        std::size_t end = i + word.size();
        if (end == text.size() || boundary(text[end])) return true;
      }
    }
  }
  return false;
}

bool matches_cache_dir_pattern(std::string_view text) {
  for (std::string_view word : {"cache", "crashpad", "crashrpt", "crashdumps", "crashreports"}) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  for (std::string_view end : {"log", "logs", "temp", "tmp"}) {
    if (text.ends_with(end)) return true;
  }
  return false;
}

std::string normalize_app_name(std::string_view name) {
  std::string lower = platform::lower_full(name);
  std::replace(lower.begin(), lower.end(), '(', ' ');
  std::replace(lower.begin(), lower.end(), ')', ' ');
  std::string out;
  std::size_t at = 0;
  while (at < lower.size()) {
    std::size_t n = 0;
    if (is_unicode_space(decode_utf8_at(lower, at, n))) {
      at += n;
      continue;
    }
    std::size_t start = at;
    while (at < lower.size()) {
      std::size_t m = 0;
      if (is_unicode_space(decode_utf8_at(lower, at, m))) break;
      at += m;
    }
    std::string_view word = std::string_view(lower).substr(start, at - start);
    if (matches_version_pattern(word)) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::vector<std::string> install_path_name_keys(std::string_view install_location) {
  std::vector<std::string> keys;
  for (const auto& part : parse_path(install_location)) {
    if (part.kind != PartKind::name) continue;
    std::string name = platform::lower_full(part.text);
    if (name.size() <= 2) continue;
    if (std::find(k_generic_path_names.begin(), k_generic_path_names.end(), name) != k_generic_path_names.end()) {
      continue;
    }
    if (matches_version_pattern(name) || name.find('.') != std::string::npos) continue;
    if (!keys.empty() && keys.back() == name) continue;
    keys.push_back(std::move(name));
  }
  return keys;
}

std::string name_extension_lower(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : platform::lower_full(name.substr(dot + 1));
}

bool is_loose_leftover_extension(std::string_view ext) {
  return ext == "exe" || ext == "dll" || ext == "sys" || ext == "msi";
}

bool is_virtual_disk_extension(std::string_view ext) {
  return ext == "vhd" || ext == "vhdx" || ext == "vdi" || ext == "vmdk";
}

bool virtual_disk_walk_filter(std::string_view lower_name, std::uint32_t depth) {
  // The system's own folder at the top of a root holds no program's leftovers.
  if (depth == 1 && lower_name == "microsoft") return false;
  static constexpr std::array<std::string_view, 19> never = {"tmp",
                                                             "log",
                                                             "obj",
                                                             "temp",
                                                             "logs",
                                                             ".git",
                                                             "dist",
                                                             "cache",
                                                             "build",
                                                             "caches",
                                                             "gpucache",
                                                             "crashpad",
                                                             "code cache",
                                                             "crashdumps",
                                                             "shadercache",
                                                             "__pycache__",
                                                             "node_modules",
                                                             "site-packages",
                                                             "graphitedawncache"};
  static constexpr std::array<std::string_view, 13> stores = {
      "localstate",       "wsl",    "data",           "disk",  "disks", "distro", "distros", "vm-data", "machines",
      "virtual machines", "vmware", "virtualbox vms", "docker"};
  for (auto n : never) {
    if (lower_name == n) return false;
  }
  if (depth < 3) return true;
  return std::find(stores.begin(), stores.end(), lower_name) != stores.end();
}

std::vector<std::string> path_parts(std::string_view path) {
  std::vector<std::string> out;
  for (auto& p : parse_path(path)) out.push_back(std::move(p.text));
  return out;
}

std::optional<std::string> final_name(std::string_view path) {
  auto parts = parse_path(path);
  if (parts.empty() || parts.back().kind != PartKind::name) return std::nullopt;
  return std::move(parts.back().text);
}

std::optional<std::string> parent_final_name(std::string_view path) {
  auto parts = parse_path(path);
  if (parts.size() < 2 || parts.back().kind != PartKind::name) return std::nullopt;
  auto& parent = parts[parts.size() - 2];
  if (parent.kind != PartKind::name) return std::nullopt;
  return std::move(parent.text);
}

bool within_cleanup_roots(std::string_view path, const std::vector<std::string>& roots, bool is_regular_file) {
  const auto parts = parse_path(path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].kind == PartKind::parent || parts[i].kind == PartKind::current) return false;
  }
  for (const auto& root : roots) {
    const auto root_parts = parse_path(root);
    if (parts.size() <= root_parts.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < root_parts.size() && same; ++i) {
      same = ascii_iequal(parts[i].text, root_parts[i].text);
    }
    if (!same) continue;
    const std::size_t below = parts.size() - root_parts.size();
    if (!is_regular_file) {
      if (below == 1) return true;
      continue;
    }
    const std::string ext = name_extension_lower(parts.back().text);
    if (below == 1 && is_loose_leftover_extension(ext)) return true;
    if (!is_virtual_disk_extension(ext) || below > k_virtual_disk_depth) continue;
    bool entered = true;
    for (std::size_t i = root_parts.size(); i + 1 < parts.size() && entered; ++i) {
      entered = virtual_disk_walk_filter(platform::lower_full(parts[i].text),
                                         static_cast<std::uint32_t>(i - root_parts.size() + 1));
    }
    if (entered) return true;
  }
  return false;
}

}  // namespace marsolin::scanner::leftovers
