#include "platform/shell_user_start.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/command_line.h"
#include "platform/handle.h"
#include "platform/known_folders.h"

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

Result<void> open_as_shell_user(SystemFacts& facts, const std::wstring& target) {
  // The shell reads the target as one quoted word; a quote would end it early.
  if (target.empty() || target.find(L'"') != std::wstring::npos) return err("无法以当前用户身份打开此项目");
  auto system = system_folder();
  if (!system) return err("无法以当前用户身份打开：" + system.error());
  auto rundll = *system / L"rundll32.exe";
  auto line = build_command_line(rundll.native(), {L"shell32.dll,ShellExec_RunDLL", target});
  auto* own = dynamic_cast<DesktopUserStarter*>(&facts);
  auto started = own ? own->start_as_desktop_user(rundll, line) : start_as_shell_user(rundll, line);
  if (!started) {
    return err("无法以当前用户身份打开：" + started.error());
  }
  return ok();
}

}  // namespace marsolin::platform
