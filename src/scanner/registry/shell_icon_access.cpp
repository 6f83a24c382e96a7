#include "scanner/registry/shell_icon_access.h"

#include "core/string_bounds.h"
#include "platform/error.h"
#include "platform/key_security.h"
#include "platform/text.h"
#include "scanner/registry/shell_icon_rules.h"

namespace marsolin::registry {

HKEY root_of_hive(const std::string& hive) { return hive == "HKCU" ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

Result<RootAndView> resolve_hive_and_view(const ShellIconTarget& target) {
  auto flag = view_flag_of(target.registry_view);
  if (!flag) return std::move(flag).take_error();
  return RootAndView{root_of_hive(target.hive), *flag};
}

Result<platform::RegKey> open_shell_icon_key(const ShellIconTarget& target, HKEY root, REGSAM access) {
  std::wstring path = platform::to_wide(std::string(entry_base_path(target.entry_kind)) + "\\" + target.clsid);
  LSTATUS status = ERROR_SUCCESS;
  auto key = platform::RegKey::open(root, path, access, &status);
  if (!key) return err("打开目标注册表节点失败: " + platform::os_error_text(static_cast<DWORD>(status)));
  return key;
}

Result<platform::RegKey> open_namespace_parent(HKEY root, std::uint32_t view_flag, REGSAM access) {
  LSTATUS status = ERROR_SUCCESS;
  auto key = platform::RegKey::open(root, platform::to_wide(k_my_computer_namespace), access | view_flag, &status);
  if (!key) return err("打开 Namespace 父键失败: " + platform::os_error_text(static_cast<DWORD>(status)));
  return key;
}

std::optional<std::string> read_text_value(const platform::RegKey& key, const std::wstring& name) {
  auto text = key.read_text(name);
  if (!text) return std::nullopt;
  return platform::to_utf8(*text);
}

std::optional<std::string> read_com_server_path(const platform::RegKey& clsid_key) {
  for (const wchar_t* sub : {L"InProcServer32", L"LocalServer32"}) {
    auto server = platform::RegKey::open(clsid_key.get(), sub, KEY_READ);
    if (!server) continue;
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    if (auto path = read_text_value(*server, L"")) return path;
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  }
  return std::nullopt;
}

Result<void> remove_anti_resurrection_lock(HKEY key) {
  auto sddl = platform::read_key_sddl(key);
  if (!sddl) return std::move(sddl).take_error();
  auto unlocked = without_lock_entries(*sddl);
  if (!unlocked) return err("目标节点不存在 Corvalde 防复活 ACL");
  return platform::apply_key_sddl(key, *unlocked);
}

}  // namespace marsolin::registry
