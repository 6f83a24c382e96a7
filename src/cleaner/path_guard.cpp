#include "cleaner/path_guard.h"

#include <windows.h>

#include <algorithm>

#include "platform/case_fold.h"
#include "platform/known_folders.h"
#include "platform/long_path.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace marsolin::cleaner {
namespace {

using platform::to_utf8;
using platform::to_wide;

std::wstring full_path_of(const std::wstring& text) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

bool long_name_of(const std::wstring& extended, std::wstring* out) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetLongPathNameW(extended.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return false;
    if (n < buf.size()) {
      buf.resize(n);
      *out = std::move(buf);
      return true;
    }
    buf.resize(n);
  }
}

// 8.3 names are expanded on the longest part of the path that exists; the
// rest cannot hold short names of anything yet.
std::wstring expand_short_names(const std::wstring& full) {
  if (full.find(L'~') == std::wstring::npos) return full;
  std::wstring head = full;
  std::wstring tail;
  for (;;) {
    std::wstring expanded;
    // Short paths go as they are: not every file system layer expands 8.3
    // names given in the extended-length form.
    const std::wstring query = head.size() < MAX_PATH ? head : extended_form(to_utf8(head));
    if (long_name_of(query, &expanded)) return platform::display_form(expanded) + tail;
    auto cut = head.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut < 3) return full;
    tail = head.substr(cut) + tail;
    head.resize(cut);
    if (head.size() == 2 && head[1] == L':') return full;
  }
}

void add_unique(std::vector<std::string>& list, std::string item) {
  if (item.empty()) return;
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

std::string lowered_canonical_of(const std::wstring& folder) {
  auto c = canonical_path(to_utf8(folder));
  return c.usable() ? c.lowered : std::string();
}

std::wstring expand_environment(const std::wstring& text) {
  DWORD n = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (n == 0) return text;
  std::wstring out(n, L'\0');
  n = ::ExpandEnvironmentStringsW(text.c_str(), out.data(), n);
  if (n == 0) return text;
  out.resize(n - 1);
  return out;
}

std::string parent_text(const std::string& lowered) {
  auto cut = lowered.rfind('\\');
  if (cut == std::string::npos || cut < 3) return {};
  return lowered.substr(0, cut);
}

}  // namespace

std::wstring extended_form(std::string_view canonical) {
  std::wstring w = to_wide(canonical);
  if (w.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + w.substr(2);
  return L"\\\\?\\" + w;
}

std::string display_path(std::wstring_view path) { return to_utf8(platform::display_form(path)); }

CanonicalPath canonical_path(std::string_view given) {
  CanonicalPath out;
  out.given = std::string(given);
  PathText text = read_path_text(given);
  if (text.form != PathForm::absolute || given.find('\0') != std::string_view::npos) {
    out.problem = PathProblem::not_absolute;
    out.canonical = text.text;
    out.lowered = platform::lower_full(out.canonical);
    return out;
  }
  std::wstring full = full_path_of(to_wide(text.text));
  if (full.empty()) {
    out.problem = PathProblem::not_absolute;
    out.canonical = text.text;
    out.lowered = platform::lower_full(out.canonical);
    return out;
  }
  full = expand_short_names(full);
  out.canonical = trim_trailing_separators(to_utf8(full));
  out.lowered = platform::lower_full(out.canonical);
  out.win32 = extended_form(out.canonical);
  if (is_volume_root(out.canonical)) out.problem = PathProblem::volume_root;
  return out;
}

ProfileLayout read_profile_layout() {
  ProfileLayout layout;
  if (auto users = platform::known_folder(FOLDERID_UserProfiles)) {
    add_unique(layout.users_roots, lowered_canonical_of(users->native()));
  }
  if (auto mine = platform::profile_folder()) {
    auto root = lowered_canonical_of(mine->native());
    add_unique(layout.users_roots, parent_text(root));
    add_unique(layout.profile_roots, root);
    add_unique(layout.own_roots, root);
  }
  if (auto pub = platform::known_folder(FOLDERID_Public)) {
    add_unique(layout.profile_roots, lowered_canonical_of(pub->native()));
    add_unique(layout.own_roots, lowered_canonical_of(pub->native()));
  }
  const std::wstring list_key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
  if (auto key = platform::RegKey::open(HKEY_LOCAL_MACHINE, list_key, KEY_READ | KEY_WOW64_64KEY)) {
    if (auto names = key->subkey_names()) {
      for (const auto& sid : *names) {
        auto sub = platform::RegKey::open(HKEY_LOCAL_MACHINE, list_key + L"\\" + sid, KEY_READ | KEY_WOW64_64KEY);
        if (!sub) continue;
        auto image = sub->read_string(L"ProfileImagePath");
        if (!image) continue;
        auto root = lowered_canonical_of(expand_environment(*image));
        add_unique(layout.profile_roots, root);
      }
    }
    if (auto dir = key->read_string(L"ProfilesDirectory")) {
      add_unique(layout.users_roots, lowered_canonical_of(expand_environment(*dir)));
    }
  }
  return layout;
}

}  // namespace marsolin::cleaner
