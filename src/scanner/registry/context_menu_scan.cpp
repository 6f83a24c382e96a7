#include "scanner/registry/context_menu_scan.h"

#include <array>
#include <chrono>

#include "core/log.h"
#include "core/stage_timing.h"
#include "core/trim.h"
#include "platform/shell_calls.h"
#include "platform/text.h"
#include "scanner/registry/context_menu_rules.h"

namespace marsolin::registry {
namespace {

const std::wstring k_default_value;  // the key's unnamed value

const diag::Logger g_log("varnwick_lib::scanner::context_menu");

struct ClassRoot {
  HKEY key;
  const char* label;       // "HKLM" or "HKCU"
  const wchar_t* classes;  // the class base, in the case the records show
  bool machine_wide;
};

std::optional<std::string> text_value(const platform::RegKey& key, const std::wstring& name) {
  auto value = key.read_text(name);
  if (!value) return std::nullopt;
  return platform::to_utf8(*value);
}

// The menu text: MUIVerb (even blank), else the default value, else the key
// name; blank falls back to the key name; "@" texts are loaded from their
// module. None when even the key name is blank.
std::optional<std::string> display_name_of(const platform::RegKey& key, const std::string& key_name,
                                           const ProgramLookup& lookup) {
  auto raw = text_value(key, L"MUIVerb");
  if (!raw) raw = text_value(key, k_default_value);
  std::string chosen(trim_space(raw ? *raw : key_name));
  if (chosen.empty()) {
    if (trim_space(key_name).empty()) return std::nullopt;
    chosen = key_name;
  }
  if (chosen.starts_with('@')) {
    if (auto loaded = platform::load_indirect_string(expand_percent_vars(chosen, lookup.env))) return *loaded;
  }
  return chosen;
}

void scan_root(const ClassRoot& root, const ProgramLookup& lookup, std::vector<ContextMenuEntry>& out) {
  const std::string base = platform::to_utf8(root.classes);
  for (const auto& location : k_context_menu_locations) {
    std::wstring location_path = std::wstring(root.classes) + L"\\" + platform::to_wide(location.path);
    auto folder = platform::RegKey::open(root.key, location_path, KEY_READ);
    if (!folder) continue;
    auto names = folder->subkey_names(platform::OddEntries::skip);
    if (!names) continue;
    for (const auto& wide_name : *names) {
      auto key = platform::RegKey::open(folder->get(), wide_name, KEY_READ);
      if (!key) continue;
      ContextMenuEntry entry;
      entry.key_name = platform::to_utf8(wide_name);
      auto display = display_name_of(*key, entry.key_name, lookup);
      if (!display) continue;
      entry.display_name = std::move(*display);
      entry.reg_root = root.label;
      entry.reg_subpath = base + "\\" + location.path + "\\" + entry.key_name;
      entry.registry_path = entry.reg_root + "\\" + entry.reg_subpath;
      entry.id = entry.reg_root + "||" + entry.reg_subpath;
      entry.scope = location.scope;
      entry.icon_path = text_value(*key, L"Icon");
      bool handler = is_handler_subpath(entry.reg_subpath);
      if (auto command = platform::RegKey::open(key->get(), L"command", KEY_READ)) {
        entry.command = text_value(*command, k_default_value);
      }
      if (handler) {
        entry.exe_path = resolve_handler_server(*key, entry.key_name, lookup);
      } else if (entry.command) {
        entry.exe_path = program_path_from_command(*entry.command, lookup);
      }
      if (!entry.exe_path) {
        entry.exe_status = "unknown";
      } else {
        entry.exe_status = lookup.exists && lookup.exists(*entry.exe_path) ? "ok" : "missing";
      }
      auto risk = context_menu_risk(handler, entry.exe_status, root.machine_wide);
      entry.risk_level = risk.level;
      entry.is_system_protected = risk.is_system_protected;
      entry.needs_admin = root.machine_wide;
      out.push_back(std::move(entry));
    }
  }
}

}  // namespace

std::optional<std::string> resolve_handler_server(const platform::RegKey& handler, std::string_view key_name,
                                                  const ProgramLookup& lookup) {
  auto id = handler_class_id(key_name, text_value(handler, k_default_value));
  if (!id) return std::nullopt;
  static const std::array<std::pair<HKEY, const wchar_t*>, 2> k_class_roots = {{
      {HKEY_CURRENT_USER, L"Software\\Classes\\CLSID"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\CLSID"},
  }};
  for (const auto& [root, classes] : k_class_roots) {
    auto server =
        platform::RegKey::open(root, std::wstring(classes) + L"\\" + platform::to_wide(*id) + L"\\InprocServer32");
    if (!server) continue;
    auto value = text_value(*server, k_default_value);
    if (!value) continue;
    auto expanded = expand_percent_vars(trim_space(*value), lookup.env);
    if (expanded.empty()) continue;
    if (auto path = resolve_program_path(expanded, lookup)) return path;
  }
  return std::nullopt;
}

ContextMenuScanResult scan_context_menu_entries(const ProgramLookup& lookup) {
  auto start = std::chrono::steady_clock::now();
  std::vector<ContextMenuEntry> entries;
  scan_root({HKEY_LOCAL_MACHINE, "HKLM", L"SOFTWARE\\Classes", true}, lookup, entries);
  scan_root({HKEY_CURRENT_USER, "HKCU", L"Software\\Classes", false}, lookup, entries);
  ContextMenuScanResult result;
  result.entries = merge_context_menu_entries(std::move(entries));
  sort_context_menu_entries(result.entries);
  for (const auto& entry : result.entries) {
    if (entry.exe_status == "missing") ++result.invalid_count;
  }
  result.scan_duration_ms = whole_ms_since(start);
  g_log.info("右键菜单扫描完成: {} 条目（其中 {} 个无效），耗时 {}ms", result.entries.size(), result.invalid_count,
             result.scan_duration_ms);
  return result;
}

}  // namespace marsolin::registry
