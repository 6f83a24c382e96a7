#include "scanner/registry/shell_icon_scan.h"

#include <algorithm>
#include <unordered_set>

#include "core/log.h"
#include "core/string_bounds.h"
#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/key_security.h"
#include "platform/shell_calls.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/registry/shell_icon_access.h"
#include "scanner/registry/shell_icon_rules.h"

namespace marsolin::registry {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::shell_icons");

struct Source {
  const char* hive;
  HKEY root;
  const char* view;
  std::uint32_t view_flag;
};

const Source k_sources[] = {
    {"HKCU", HKEY_CURRENT_USER, "default", 0},
    {"HKLM", HKEY_LOCAL_MACHINE, "64", k_view_flag_64},
    {"HKLM", HKEY_LOCAL_MACHINE, "32", k_view_flag_32},
};

// The canonical CLSIDs among a key's sub-keys; unreadable and other names skipped.
std::vector<std::string> clsid_subkeys(const platform::RegKey& key) {
  std::vector<std::string> out;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    LSTATUS status = ::RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    if (auto clsid = normalize_clsid(platform::to_utf8(std::wstring_view(name, length)))) out.push_back(*clsid);
  }
  return out;
}

// A name value that is there and not blank, resolved; none otherwise.
std::optional<std::string> usable_name(const platform::RegKey& key) {
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  auto value = read_text_value(key, L"");
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  if (!value || is_blank(*value)) return std::nullopt;
  return value;
}

std::string shown_name(const std::optional<std::string>& value, const std::string& clsid) {
  if (!value) return clsid;
  auto resolved = resolve_display_name(*value);
  return is_blank(resolved) ? clsid : resolved;
}

void scan_my_computer(const Source& source, const EnvironmentLookup& env, std::vector<ShellIconEntry>& out) {
  auto name_space =
      platform::RegKey::open(source.root, platform::to_wide(k_my_computer_namespace), KEY_READ | source.view_flag);
  if (!name_space) return;
  for (const auto& clsid : clsid_subkeys(*name_space)) {
    auto entry = inspect_my_computer_entry(name_space->get(), clsid, source.hive, source.view, source.view_flag, env);
    if (!entry) {
      g_log.debug("跳过无法读取的外壳节点 {}: {}", clsid, entry.error());
      continue;
    }
    if (entry->risk_level == "safe" || entry->risk_level == "locked") out.push_back(std::move(*entry));
  }
}

void scan_navigation_pane(const Source& source, const ShellIconBackups& backups, const EnvironmentLookup& env,
                          std::vector<ShellIconEntry>& out) {
  auto desktop =
      platform::RegKey::open(source.root, platform::to_wide(k_desktop_namespace), KEY_READ | source.view_flag);
  auto classes = platform::RegKey::open(source.root, platform::to_wide(k_classes_clsid), KEY_READ | source.view_flag);
  if (!desktop || !classes) return;
  for (const auto& clsid : clsid_subkeys(*desktop)) {
    LSTATUS status = ERROR_SUCCESS;
    auto key = platform::RegKey::open(classes->get(), platform::to_wide(clsid), KEY_READ | source.view_flag, &status);
    if (!key) {
      g_log.debug("跳过无法读取的导航窗格入口 {}: 打开导航窗格 CLSID 失败 {}: {}", clsid, clsid,
                  platform::os_error_text(static_cast<DWORD>(status)));
      continue;
    }
    DWORD type = 0, pin = 0, size = sizeof(pin);
    bool pinned = ::RegQueryValueExW(key->get(), platform::to_wide(k_pin_value_name).c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(&pin), &size) == ERROR_SUCCESS &&
                  type == REG_DWORD && size == sizeof(pin) && pin != 0;
    if (!pinned) {
      ShellIconTarget target{clsid, source.hive, source.view, ShellEntryKind::navigation_pane};
      auto records = backups.list(target);
      if (!records) {
        g_log.debug("跳过无法读取的导航窗格入口 {}: {}", clsid, records.error());
        continue;
      }
      bool restorable = std::any_of(records->begin(), records->end(), [](const ShellIconBackup& r) {
        return r.navigation_pin_value && platform::path_exists(platform::to_wide(r.backup_path));
      });
      if (!restorable) continue;
    }
    std::string name = shown_name(usable_name(*key), clsid);
    auto server = read_com_server_path(*key);
    auto known = match_known_cloud_app(clsid, name, server);
    auto application = derive_application_name(clsid, name, server);
    if (is_system_entry(clsid, server, known, env) || !application) continue;
    ShellIconEntry e;
    e.entry_kind = ShellEntryKind::navigation_pane;
    e.clsid = clsid;
    e.name = std::move(name);
    e.application_name = std::move(application);
    e.reg_path = std::string(source.hive) + "\\" + std::string(k_classes_clsid) + "\\" + clsid;
    e.hive = source.hive;
    e.registry_view = source.view;
    e.source_path = std::move(server);
    e.is_system_protected = false;
    e.risk_level = pinned ? "safe" : "locked";
    e.risk_reason = pinned ? k_reason_nav_safe : k_reason_nav_locked;
    e.is_locked = !pinned;
    out.push_back(std::move(e));
  }
}

std::string duplicate_key(const ShellIconEntry& e) {
  return platform::ascii_lower(e.hive + ":" + e.registry_view + ":" +
                               (e.entry_kind == ShellEntryKind::my_computer ? "MyComputer" : "NavigationPane") + ":" +
                               e.clsid);
}

}  // namespace

std::string resolve_display_name(const std::string& text) {
  if (text.empty() || text.front() != '@') return text;
  auto resolved = platform::load_indirect_string(text);
  return resolved ? *resolved : text;
}

Result<ShellIconEntry> inspect_my_computer_entry(HKEY name_space, const std::string& clsid, const std::string& hive,
                                                 const std::string& view, std::uint32_t view_flag,
                                                 const EnvironmentLookup& env) {
  LSTATUS status = ERROR_SUCCESS;
  auto node = platform::RegKey::open(name_space, platform::to_wide(clsid), KEY_READ | view_flag, &status);
  if (!node) {
    return err("打开外壳图标节点失败 " + clsid + ": " + platform::os_error_text(static_cast<DWORD>(status)));
  }
  auto class_key =
      platform::RegKey::open(HKEY_CLASSES_ROOT, L"CLSID\\" + platform::to_wide(clsid), KEY_READ | view_flag);
  auto value = usable_name(*node);
  if (!value && class_key) value = usable_name(*class_key);
  std::string name = shown_name(value, clsid);
  std::optional<std::string> server = class_key ? read_com_server_path(*class_key) : std::nullopt;
  auto known = match_known_cloud_app(clsid, name, server);
  auto application = derive_application_name(clsid, name, server);
  bool system = is_system_entry(clsid, server, known, env);
  auto sddl = platform::read_key_sddl(node->get());
  bool locked = sddl && has_anti_resurrection_lock(*sddl);

  ShellIconEntry e;
  e.entry_kind = ShellEntryKind::my_computer;
  e.clsid = clsid;
  e.name = std::move(name);
  e.application_name = application;
  e.reg_path = hive + "\\" + std::string(k_my_computer_namespace) + "\\" + clsid;
  e.hive = hive;
  e.registry_view = view;
  e.source_path = server;
  e.is_system_protected = system;
  if (system) {
    e.risk_level = "protected";
    e.risk_reason = k_reason_protected;
    e.is_locked = locked;
  } else if (locked) {
    e.risk_level = "locked";
    e.risk_reason = k_reason_locked;
    e.is_locked = true;
  } else if (!application) {
    e.risk_level = "unknown";
    e.risk_reason = k_reason_unknown;
  } else {
    e.risk_level = "safe";
    e.risk_reason = server ? k_reason_safe : k_reason_safe_no_path;
  }
  return e;
}

std::vector<ShellIconEntry> scan_shell_icon_entries(const ShellIconBackups& backups, const EnvironmentLookup& env) {
  std::vector<ShellIconEntry> found;
  for (const auto& source : k_sources) {
    scan_my_computer(source, env, found);
    scan_navigation_pane(source, backups, env, found);
  }
  std::unordered_set<std::string> seen;
  std::vector<std::pair<std::string, ShellIconEntry>> kept;
  for (auto& e : found) {
    if (!seen.insert(duplicate_key(e)).second) continue;
    std::string lowered = platform::lower_full(e.name);
    kept.emplace_back(std::move(lowered), std::move(e));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ShellIconEntry> out;
  out.reserve(kept.size());
  for (auto& [_, e] : kept) out.push_back(std::move(e));
  return out;
}

}  // namespace marsolin::registry
