#include "scanner/social_scanner/chat_paths.h"

#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::scanner::social {

namespace fs = std::filesystem;

fs::path join(const fs::path& base, std::string_view rel) { return base / platform::to_wide(rel); }

fs::path join_text(std::string_view base, std::string_view rel) {
  std::string text(base);
  text += '\\';
  text += rel;
  return fs::path(platform::to_wide(text));
}

fs::path path_of_text(std::string_view text) { return fs::path(platform::to_wide(text)); }

std::string text_of(const fs::path& path) { return platform::to_utf8(path.native()); }
std::string name_of(const fs::path& path) { return platform::to_utf8(path.filename().native()); }

bool same_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && platform::ascii_lower(a) == platform::ascii_lower(b);
}

std::optional<fs::path> parent_of(const fs::path& path) {
  std::wstring text = path.native();
  fs::path trimmed = path;
  while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/')) {
    text.pop_back();
    trimmed = fs::path(text);
  }
  if (!trimmed.has_relative_path()) return std::nullopt;
  fs::path parent = trimmed.parent_path();
  if (parent.empty() || parent == trimmed) return std::nullopt;
  return parent;
}

std::vector<fs::path> plain_subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  (void)platform::list_folder(folder, [&](const platform::WalkEntry& e) {
    if (e.is_dir()) out.push_back(e.fs_path());
    return platform::WalkStep::enter;
  });
  return out;
}

std::string unquote_install_value(std::string_view value) {
  std::string_view v = trim_space(value);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return std::string(v);
}

std::optional<platform::RegKey> open_chat_key(const SocialScanner& scanner, std::wstring_view subkey) {
  auto key = platform::RegKey::open(HKEY_CURRENT_USER, scanner.registry_prefix + std::wstring(subkey), KEY_READ);
  if (!key) return std::nullopt;
  return std::move(*key);
}

std::optional<std::string> registry_text(const platform::RegKey& key, std::wstring_view name) {
  auto value = key.read_text(std::wstring(name));
  if (!value) return std::nullopt;
  return platform::to_utf8(*value);
}

std::optional<std::string> chat_registry_text(const SocialScanner& scanner, std::wstring_view subkey,
                                              std::wstring_view name) {
  auto key = open_chat_key(scanner, subkey);
  if (!key) return std::nullopt;
  return registry_text(*key, name);
}

}  // namespace marsolin::scanner::social
