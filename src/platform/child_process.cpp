#include "platform/child_process.h"

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/handle.h"

namespace marsolin::platform {

Result<std::filesystem::path> system_tool(std::wstring_view name) {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return err(last_error_text());
  return std::filesystem::path(std::wstring(dir, n)) / std::wstring(name);
}

Result<unsigned long> run_and_wait(const std::filesystem::path& program, const std::vector<std::wstring>& args) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  unique_handle sink(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (sink) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = sink.get();
    si.hStdOutput = sink.get();
    si.hStdError = sink.get();
  }
  std::wstring line = build_command_line(program.native(), args);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, sink ? TRUE : FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi)) {
    return err(last_error_text());
  }
  unique_handle process(pi.hProcess);
  unique_handle thread(pi.hThread);
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return err(last_error_text());
  return static_cast<unsigned long>(code);
}

}  // namespace marsolin::platform
