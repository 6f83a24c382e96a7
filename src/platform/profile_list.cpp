#include "platform/profile_list.h"

#include <windows.h>

#include "platform/child_process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/user_sid.h"

namespace marsolin::platform {

Result<std::filesystem::path> listed_profile_folder() {
  const auto& sid = current_user_sid();
  if (!sid) return err("无法读取当前进程的用户 SID");
  const std::wstring key_name = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + to_wide(*sid);
  auto key = RegKey::open(HKEY_LOCAL_MACHINE, key_name, KEY_READ | KEY_WOW64_64KEY);
  if (!key) return err("系统的配置文件列表中没有当前用户 " + *sid + ": " + key.error());
  auto image = key->read_string(L"ProfileImagePath");
  if (!image) return err("系统的配置文件列表未给出当前用户的目录: " + image.error());
  // Never ExpandEnvironmentStringsW: this process's variables come partly
  // from the user's HKCU\Environment.
  std::wstring expanded = machine_environment().expand(*image);
  if (expanded.empty() || expanded.find(L'%') != std::wstring::npos) {
    return err("系统的配置文件列表中的用户目录无法展开: " + to_utf8(*image));
  }
  return std::filesystem::path(expanded);
}

}  // namespace marsolin::platform
