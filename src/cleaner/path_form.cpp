#include "cleaner/path_form.h"

namespace marsolin::cleaner {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool has_drive(std::string_view s) { return s.size() >= 2 && is_letter(s[0]) && s[1] == ':'; }

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// "\\server\share" with both parts present.
bool is_unc(std::string_view s) {
  if (!s.starts_with("\\\\")) return false;
  auto rest = s.substr(2);
  auto cut = rest.find('\\');
  if (cut == 0 || cut == std::string_view::npos) return false;
  auto share = rest.substr(cut + 1);
  auto end = share.find('\\');
  return !share.empty() && end != 0;
}

}  // namespace

PathText read_path_text(std::string_view given) {
  std::string s(given);
  for (auto& c : s) {
    if (c == '/') c = '\\';
  }
  PathText out;
  std::string_view v = s;
  bool verbatim = false;
  if (starts_with_ci(v, "\\\\?\\unc\\")) {
    out.text = "\\\\" + std::string(v.substr(8));
    out.form = is_unc(out.text) ? PathForm::absolute : PathForm::device;
    return out;
  }
  if (v.starts_with("\\\\?\\") || v.starts_with("\\\\.\\") || v.starts_with("\\??\\")) {
    v.remove_prefix(4);
    verbatim = true;
  }
  out.text = std::string(v);
  if (verbatim) {
    out.form = has_drive(v) && (v.size() == 2 || v[2] == '\\') ? PathForm::absolute : PathForm::device;
    // "\\?\C:" names the volume itself.
    if (out.form == PathForm::absolute && v.size() == 2) out.text += '\\';
    return out;
  }
  if (has_drive(v)) {
    out.form = v.size() >= 3 && v[2] == '\\' ? PathForm::absolute : PathForm::drive_relative;
  } else if (v.starts_with("\\\\")) {
    out.form = is_unc(v) ? PathForm::absolute : PathForm::device;
  } else if (v.starts_with("\\")) {
    out.form = PathForm::root_relative;
  } else {
    out.form = PathForm::relative;
  }
  return out;
}

bool is_volume_root(std::string_view s) {
  if (has_drive(s)) return s.size() == 2 || (s.size() == 3 && s[2] == '\\');
  if (!s.starts_with("\\\\")) return false;
  while (s.size() > 2 && s.back() == '\\') s.remove_suffix(1);
  auto rest = s.substr(2);
  auto cut = rest.find('\\');
  return cut != std::string_view::npos && cut > 0 && rest.find('\\', cut + 1) == std::string_view::npos &&
         cut + 1 < rest.size();
}

std::string trim_trailing_separators(std::string text) {
  while (text.size() > 1 && text.back() == '\\') {
    std::string shorter = text.substr(0, text.size() - 1);
    if (has_drive(text) && text.size() == 3) break;
    if (is_volume_root(text) && !is_volume_root(shorter)) break;
    text = std::move(shorter);
  }
  return text;
}

namespace {

// "x:\users" on any drive.
bool is_drive_users_folder(std::string_view s) { return has_drive(s) && s.size() == 8 && s.substr(2) == "\\users"; }

std::string_view parent_of(std::string_view s) {
  auto cut = s.rfind('\\');
  if (cut == std::string_view::npos) return {};
  // Keep the root's separator: the parent of "c:\x" is "c:\".
  if (cut == 2 && has_drive(s)) return s.substr(0, 3);
  return s.substr(0, cut);
}

bool listed(std::string_view s, const std::vector<std::string>& list) {
  for (const auto& entry : list) {
    if (s == entry) return true;
  }
  return false;
}

}  // namespace

bool is_users_root(std::string_view lowered, const ProfileLayout& layout) {
  return is_drive_users_folder(lowered) || listed(lowered, layout.users_roots);
}

bool is_profile_root(std::string_view lowered, const ProfileLayout& layout) {
  if (listed(lowered, layout.profile_roots)) return true;
  auto parent = parent_of(lowered);
  return !parent.empty() && parent != lowered && is_users_root(parent, layout);
}

bool in_other_profile(std::string_view lowered, const ProfileLayout& layout) {
  for (std::string_view at = lowered; !at.empty();) {
    if (is_profile_root(at, layout)) return !listed(at, layout.own_roots);
    auto parent = parent_of(at);
    if (parent == at) break;
    at = parent;
  }
  return false;
}

bool is_profile_top_folder(std::string_view lowered, const ProfileLayout& layout) {
  auto parent = parent_of(lowered);
  return !parent.empty() && parent != lowered && is_profile_root(parent, layout);
}

bool is_app_data_root(std::string_view lowered, const ProfileLayout& layout) {
  auto name = lowered.substr(lowered.rfind('\\') + 1);
  if (name == "appdata") return is_profile_top_folder(lowered, layout);
  if (name != "local" && name != "locallow" && name != "roaming") return false;
  auto parent = parent_of(lowered);
  return parent.ends_with("\\appdata") && is_profile_top_folder(parent, layout);
}

}  // namespace marsolin::cleaner
