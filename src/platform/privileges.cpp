#include "platform/privileges.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/text.h"

namespace marsolin::platform {

Result<void> with_privileges(std::initializer_list<const wchar_t*> names, const std::function<void()>& work) {
  if (!::ImpersonateSelf(SecurityImpersonation)) return err("无法复制进程令牌: " + last_error_text());
  struct Revert {
    ~Revert() { ::RevertToSelf(); }
  } revert;
  HANDLE raw = nullptr;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, &raw)) {
    return err("无法打开线程令牌: " + last_error_text());
  }
  unique_handle token(raw);
  for (const wchar_t* name : names) {
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) {
      return err("无法识别权限 " + to_utf8(name) + ": " + last_error_text());
    }
    // Succeeds without the privilege too, saying so only in the last error.
    if (!::AdjustTokenPrivileges(token.get(), FALSE, &wanted, 0, nullptr, nullptr) ||
        ::GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
      return err("无法启用权限 " + to_utf8(name) + ": " + last_error_text());
    }
  }
  work();
  return ok();
}

}  // namespace marsolin::platform
