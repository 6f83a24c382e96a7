#include "scanner/registry/shell_menu_items.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "core/trim.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/registry/command_path.h"

namespace marsolin::registry {
namespace {

// The default value's name, and the text of the marker.
const std::wstring k_empty;

constexpr std::string_view k_classes_prefix = "Software\\Classes\\";
constexpr REGSAM k_toggle_access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
const std::wstring k_legacy_disable = L"LegacyDisable";

struct Row {
  ShellMenuScope scope;
  const char* path;
};
constexpr std::array<Row, 3> k_rows = {{
    {ShellMenuScope::file, "Software\\Classes\\*\\shell"},
    {ShellMenuScope::directory, "Software\\Classes\\Directory\\shell"},
    {ShellMenuScope::background, "Software\\Classes\\Directory\\Background\\shell"},
}};

std::optional<std::string> text_value(const platform::RegKey& key, const std::wstring& name) {
  auto value = key.read_text(name);
  if (!value) return std::nullopt;
  return platform::to_utf8(*value);
}

ShellMenuItem item_of(const platform::RegKey& verb, const Row& row, const std::string& key_name) {
  ShellMenuItem item;
  item.id = key_name;
  item.name = text_value(verb, k_empty).value_or(key_name);
  // An indirect "@module,-id" text is left to the default value.
  if (auto mui = text_value(verb, L"MUIVerb"); mui && !trim_space(*mui).empty() && !mui->starts_with('@')) {
    item.name = *mui;
  }
  if (auto command = platform::RegKey::open(verb.get(), L"command", KEY_READ)) {
    item.command = text_value(*command, k_empty).value_or("");
  }
  item.disabled = verb.read_text(k_legacy_disable).has_value();
  item.scope = row.scope;
  item.location = std::string(row.path) + "\\" + key_name;
  return item;
}

}  // namespace

std::vector<ShellMenuItem> scan_shell_menu_items() {
  std::vector<ShellMenuItem> items;
  for (const auto& row : k_rows) {
    auto folder = platform::RegKey::open(HKEY_CURRENT_USER, platform::to_wide(row.path), KEY_READ);
    if (!folder) continue;
    auto names = folder->subkey_names(platform::OddEntries::skip);
    if (!names) continue;
    for (const auto& name : *names) {
      auto verb = platform::RegKey::open(folder->get(), name, KEY_READ);
      if (!verb) continue;
      items.push_back(item_of(*verb, row, platform::to_utf8(name)));
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const ShellMenuItem& a, const ShellMenuItem& b) { return cmp_lowercase(a.name, b.name); });
  return items;
}

Result<void> toggle_shell_menu_item(const std::string& location, bool enabled) {
  // A NUL would end the key's name early and reach a key the text does not show.
  if (!location.starts_with(k_classes_prefix) || location.find('\0') != std::string::npos) {
    return err("非法的注册表路径");
  }
  auto key = platform::RegKey::open(HKEY_CURRENT_USER, platform::to_wide(location), k_toggle_access);
  if (!key) return err("打开注册表项失败（可能需要管理员权限）: " + key.error());
  if (enabled) {
    (void)key->delete_value(k_legacy_disable);
    return ok();
  }
  if (auto written = key->write_string(k_legacy_disable, k_empty); !written)
    return err("写入禁用标记失败: " + written.error());
  return ok();
}

}  // namespace marsolin::registry
