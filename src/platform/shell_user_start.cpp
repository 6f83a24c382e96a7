#include "platform/shell_user_start.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/handle.h"

namespace marsolin::platform {

Result<void> start_as_shell_user(const std::filesystem::path& program, const std::wstring& command_line) {
  HWND shell = ::GetShellWindow();
  if (!shell) return err("找不到桌面外壳窗口");
  DWORD pid = 0;
  ::GetWindowThreadProcessId(shell, &pid);
  if (pid == 0) return err(os_error_text(::GetLastError()));
  unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return err(os_error_text(::GetLastError()));
  unique_handle token;
  if (!::OpenProcessToken(process.get(), TOKEN_DUPLICATE, token.put())) return err(os_error_text(::GetLastError()));
  unique_handle primary;
  constexpr DWORD k_access =
      TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
  if (!::DuplicateTokenEx(token.get(), k_access, nullptr, SecurityImpersonation, TokenPrimary, primary.put())) {
    return err(os_error_text(::GetLastError()));
  }
  std::wstring line = command_line;  // the call may write into it
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessWithTokenW(primary.get(), 0, program.c_str(), line.data(), 0, nullptr, nullptr, &startup,
                                 &info)) {
    return err(os_error_text(::GetLastError()));
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return ok();
}

}  // namespace marsolin::platform
