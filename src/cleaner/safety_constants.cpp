#include "cleaner/safety_constants.h"

#include <algorithm>
#include <string>

namespace marsolin::cleaner {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string fold_ascii(std::string_view path) {
  std::string s(path);
  for (auto& c : s) {
    if (c == '/') c = '\\';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The first occurrence only, ending at the end or at "\".
bool marker_at_boundary(const std::string& s, std::string_view marker, std::size_t* where) {
  auto at = s.find(marker);
  if (at == std::string::npos) return false;
  auto end = at + marker.size();
  *where = at;
  return end == s.size() || s[end] == '\\';
}

}  // namespace

bool is_allowed_system_cache(std::string_view path) {
  std::string s = fold_ascii(path);
  for (auto root : ALLOWED_SYSTEM_CACHE_ROOTS) {
    std::size_t at = 0;
    if (!marker_at_boundary(s, root, &at)) continue;
    if (at == 0 || s[at - 1] != ':') continue;
    return true;
  }
  return false;
}

bool is_protected_prefix(std::string_view lowered) {
  for (auto prefix : PROTECTED_PATH_PREFIXES) {
    if (lowered.starts_with(prefix) && !is_allowed_system_cache(lowered)) return true;
  }
  return false;
}

std::string_view last_component(std::string_view path) {
  for (;;) {
    while (!path.empty() && is_sep(path.back())) path.remove_suffix(1);
    auto cut = path.find_last_of("\\/");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (name == "." && cut != std::string_view::npos) {
      path = path.substr(0, cut);
      continue;
    }
    if (name == ".." || name == "." || name.empty()) return {};
    // "c:" alone is a drive, not a name.
    if (cut == std::string_view::npos && name.size() == 2 && name[1] == ':') return {};
    return name;
  }
}

std::string_view extension_of(std::string_view path) {
  auto name = last_component(path);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_critical_name(std::string_view lowered) {
  auto name = last_component(lowered);
  return !name.empty() && one_of(name, CRITICAL_FILE_NAMES);
}

bool is_in_cleanable_scope(std::string_view lowered) {
  for (auto marker : CLEANABLE_SCOPE_MARKERS) {
    if (lowered.find(marker) != std::string_view::npos) return true;
  }
  auto ext = extension_of(lowered);
  return !ext.empty() && one_of(ext, CLEANABLE_EXTENSIONS);
}

bool is_escalation_area(std::string_view path) {
  std::string s = fold_ascii(path);
  for (auto marker : ESCALATION_AREA_MARKERS) {
    std::size_t at = 0;
    if (marker_at_boundary(s, marker, &at)) return true;
  }
  return false;
}

bool is_windows_system_file(std::string_view lowered) {
  if (lowered.find("\\windows\\") == std::string_view::npos) return false;
  auto ext = extension_of(lowered);
  return !ext.empty() && one_of(ext, WINDOWS_SYSTEM_EXTENSIONS);
}

bool is_drive_root_text(std::string_view lowered) {
  return !lowered.empty() && lowered.size() <= 3 && lowered.back() == '\\';
}

bool ends_with_user_folder(std::string_view lowered) {
  while (!lowered.empty() && lowered.back() == '\\') lowered.remove_suffix(1);
  for (auto ending : USER_FOLDER_ENDINGS) {
    if (lowered.ends_with(ending)) return true;
  }
  return false;
}

}  // namespace marsolin::cleaner
