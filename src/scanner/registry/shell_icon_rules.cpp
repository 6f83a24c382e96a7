#include "scanner/registry/shell_icon_rules.h"

#include <array>
#include <cctype>
#include <charconv>

#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/text.h"

namespace marsolin::registry {
namespace {

constexpr std::array<std::string_view, 7> k_protected_clsids = {
    "{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "{450D8FBA-AD25-11D0-98A6-006008059382}",
    "{F02C1A0D-BE21-4350-88B0-7367288F2C01}", "{645FF040-5081-101B-9F08-00AA002F954E}",
    "{59031A47-3F72-44A7-89C5-5595FE6B30EE}", "{374DE290-123F-4565-9164-39C4925E467B}",
    "{B2B4A4D1-2754-4140-A2EB-9A76D9D7CDC6}",
};

constexpr std::string_view k_baidu_clsid = "{679F137C-3162-45DA-BE3C-2F9C3D093F64}";

struct CloudApp {
  std::vector<std::string_view> words;
  const char* name;
};

const std::vector<CloudApp>& cloud_apps() {
  static const std::vector<CloudApp> table = {
      {{"baidu", "baidunetdisk", "netdisk", "百度", "百度网盘"}, "百度网盘"},
      {{"quark", "夸克"}, "夸克网盘"},
      {{"wps", "kingsoft", "金山"}, "WPS"},
      {{"thunder", "xunlei", "迅雷"}, "迅雷"},
      {{"aliyun", "阿里云"}, "阿里云盘"},
      {{"115", "115科技"}, "115"},
  };
  return table;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && platform::ascii_lower(a) == platform::ascii_lower(b);
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Every occurrence of `reference`, ASCII case ignored, replaced by `value`.
std::string replace_reference(std::string text, std::string_view reference, std::string_view value) {
  std::string lowered = platform::ascii_lower(text);
  std::string ref = platform::ascii_lower(reference);
  std::string out;
  std::size_t at = 0;
  while (true) {
    auto hit = lowered.find(ref, at);
    if (hit == std::string::npos) break;
    out.append(text, at, hit - at);
    out.append(value);
    at = hit + ref.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

// One lock entry's fields: type D, trustee WD, the lock's rights.
bool is_lock_entry(std::string_view entry) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    auto semi = entry.find(';', at);
    fields.push_back(entry.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at));
    if (semi == std::string_view::npos) break;
    at = semi + 1;
  }
  return fields.size() >= 6 && fields[0] == "D" && fields[5] == "WD" && is_lock_access_rights(fields[2]);
}

}  // namespace

std::optional<std::string> normalize_clsid(std::string_view text) {
  auto t = trim_space(text);
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return std::nullopt;
  auto inner = t.substr(1, t.size() - 2);
  constexpr std::array<std::size_t, 5> widths = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t part = 0; part < widths.size(); ++part) {
    auto dash = inner.find('-', at);
    bool last = part + 1 == widths.size();
    if (last != (dash == std::string_view::npos)) return std::nullopt;
    auto piece = inner.substr(at, last ? std::string_view::npos : dash - at);
    if (piece.size() != widths[part]) return std::nullopt;
    for (char c : piece) {
      if (!is_hex(c)) return std::nullopt;
    }
    at = last ? inner.size() : dash + 1;
  }
  std::string out = "{";
  for (char c : inner) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  out.push_back('}');
  return out;
}

bool is_protected_shell_clsid(std::string_view clsid) {
  for (auto p : k_protected_clsids) {
    if (equals_ascii_nocase(clsid, p)) return true;
  }
  return false;
}

Result<ShellIconTarget> validate_shell_icon_target(const ShellIconTarget& target) {
  auto clsid = normalize_clsid(target.clsid);
  if (!clsid) return err("CLSID 格式无效");
  if (is_protected_shell_clsid(*clsid)) return err("系统外壳节点受保护，禁止修改");
  if (target.hive != "HKCU" && target.hive != "HKLM") return err("不支持的注册表 Hive");
  if (target.registry_view == "32" || target.registry_view == "64") {
    if (target.hive == "HKCU") return err("当前版本只允许操作 HKCU 默认视图");
  } else if (target.registry_view != "default") {
    return err("不支持的 Registry View");
  }
  return ShellIconTarget{*clsid, target.hive, target.registry_view, target.entry_kind};
}

Result<std::uint32_t> view_flag_of(std::string_view view) {
  if (view == "default") return 0u;
  if (view == "64") return k_view_flag_64;
  if (view == "32") return k_view_flag_32;
  return err("不支持的 Registry View");
}

std::string_view entry_base_path(ShellEntryKind kind) {
  return kind == ShellEntryKind::my_computer ? k_my_computer_namespace : k_classes_clsid;
}

std::string shell_icon_key_path(const ShellIconTarget& target) {
  return target.hive + "\\" + std::string(entry_base_path(target.entry_kind)) + "\\" + target.clsid;
}

bool is_lock_access_rights(std::string_view rights) {
  std::string r = platform::ascii_lower(trim_space(rights));
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (r == "DCLCSD") return true;
  if (r.size() <= 2 || !r.starts_with("0X")) return false;
  std::string_view digits = std::string_view(r).substr(2);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!is_hex(c)) return false;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  return (value & 0x10006u) == 0x10006u;
}

bool has_anti_resurrection_lock(std::string_view sddl) {
  std::size_t at = 0;
  while ((at = sddl.find('(', at)) != std::string_view::npos) {
    auto close = sddl.find(')', at + 1);
    auto entry = sddl.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1);
    if (is_lock_entry(entry)) return true;
    if (close == std::string_view::npos) break;
    at = close + 1;
  }
  return false;
}

std::optional<std::string> without_lock_entries(std::string_view sddl) {
  std::string out;
  bool found = false;
  std::size_t at = 0;
  while (true) {
    auto open = sddl.find('(', at);
    if (open == std::string_view::npos) break;
    auto close = sddl.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    out.append(sddl.substr(at, open - at));
    auto entry = sddl.substr(open + 1, close - open - 1);
    if (is_lock_entry(entry)) {
      found = true;
    } else {
      out.append(sddl.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  if (!found) return std::nullopt;
  out.append(sddl.substr(at));
  return out;
}

std::string server_file_stem(std::string_view path) {
  std::string_view last;
  std::size_t at = 0;
  while (at <= path.size()) {
    auto sep = path.find_first_of("\\/", at);
    auto part = path.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at);
    // "." and a drive prefix are no normal component.
    bool drive = part.size() == 2 && part[1] == ':' && at == 0;
    if (!part.empty() && part != "." && !drive) last = part;
    if (sep == std::string_view::npos) break;
    at = sep + 1;
  }
  if (last.empty()) return {};
  std::string_view stem = last;
  if (last != "..") {
    auto dot = last.rfind('.');
    if (dot != std::string_view::npos && dot != 0) stem = last.substr(0, dot);
  }
  return platform::lower_full(stem);
}

std::optional<std::string> match_known_cloud_app(std::string_view clsid, std::string_view name,
                                                 const std::optional<std::string>& server_path) {
  if (clsid.size() == k_baidu_clsid.size() && equals_ascii_nocase(clsid, k_baidu_clsid)) return "百度网盘";
  std::string stem = server_path ? server_file_stem(*server_path) : std::string();
  std::string text = platform::lower_full(std::string(name) + " " + stem);
  for (const auto& app : cloud_apps()) {
    for (auto word : app.words) {
      if (text.find(word) != std::string::npos) return std::string(app.name);
    }
  }
  return std::nullopt;
}

std::optional<std::string> derive_application_name(std::string_view clsid, std::string_view name,
                                                   const std::optional<std::string>& server_path) {
  if (auto known = match_known_cloud_app(clsid, name, server_path)) return known;
  auto trimmed = trim_space(name);
  if (trimmed.empty()) return std::nullopt;
  std::string lowered = platform::ascii_lower(trimmed);
  if (lowered.starts_with("clsid_") || lowered.find("regfolder") != std::string::npos ||
      lowered.find("thispc") != std::string::npos) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

bool is_system_component_path(std::string_view path, const EnvironmentLookup& env) {
  auto windir = env("WINDIR");
  auto systemroot = env("SYSTEMROOT");
  std::optional<std::string> systemdrive = env("SYSTEMDRIVE");
  if (!systemdrive && windir) {
    auto slash = windir->find('\\');
    systemdrive = slash == std::string::npos ? std::string("C:") : windir->substr(0, slash);
  }
  const std::array<std::pair<std::string_view, std::optional<std::string>>, 5> rows = {{
      {"%WINDIR%", windir ? windir : systemroot},
      {"%SYSTEMROOT%", systemroot ? systemroot : windir},
      {"%SYSTEMDRIVE%", systemdrive},
      {"%PROGRAMFILES%", env("PROGRAMFILES")},
      {"%PROGRAMFILES(X86)%", env("PROGRAMFILES(X86)")},
  }};
  std::string text(path);
  for (const auto& [reference, value] : rows) {
    if (value) text = replace_reference(std::move(text), reference, *value);
  }
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  text = platform::ascii_lower(text);
  std::string w = platform::ascii_lower(windir ? *windir : std::string("C:\\Windows"));
  if (text.starts_with(w + "\\system32") || text.starts_with(w + "\\syswow64")) return true;
  return text.find("\\microsoft\\") != std::string::npos;
}

bool is_system_entry(std::string_view clsid, const std::optional<std::string>& server_path,
                     const std::optional<std::string>& known_app, const EnvironmentLookup& env) {
  if (is_protected_shell_clsid(clsid)) return true;
  return server_path && !known_app && is_system_component_path(*server_path, env);
}

bool is_blank(std::string_view text) { return trim_space(text).empty(); }

}  // namespace marsolin::registry
