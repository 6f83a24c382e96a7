#include "scanner/registry/shell_icon_tools.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/registry/shell_icon_access.h"
#include "scanner/registry/shell_icon_rules.h"

namespace marsolin::registry {

Result<std::string> point_registry_editor_at(const ShellIconTarget& given) {
  auto target = validate_shell_icon_target(given);
  if (!target) return std::move(target).take_error();
  auto where = resolve_hive_and_view(*target);
  if (!where) return std::move(where).take_error();
  auto entry = open_shell_icon_key(*target, where->root, KEY_READ | where->view_flag);
  if (!entry) return std::move(entry).take_error();

  HKEY raw = nullptr;
  LSTATUS status =
      ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr);
  if (status != ERROR_SUCCESS) {
    return err("写入注册表编辑器定位信息失败: " + platform::os_error_text(static_cast<DWORD>(status)));
  }
  platform::RegKey applet(raw);
  std::string root_name = "计算机";
  if (auto last = applet.read_text(L"LastKey")) {
    auto text = platform::to_utf8(*last);
    auto cut = text.find("\\HKEY_");
    if (cut != std::string::npos && cut > 0) root_name = text.substr(0, cut);
  }
  std::string value = root_name + "\\" + (target->hive == "HKCU" ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE") + "\\" +
                      std::string(entry_base_path(target->entry_kind)) + "\\" + target->clsid;
  if (auto written = applet.write_string(L"LastKey", platform::to_wide(value)); !written) {
    return err("保存注册表定位信息失败: " + written.error());
  }
  return value;
}

}  // namespace marsolin::registry
