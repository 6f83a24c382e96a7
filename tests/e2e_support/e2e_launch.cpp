// Starts a program with variables set from the Windows side and files held
// open, for the end-to-end page tests:
//   e2e_launch [VAR=value | --hold <file>]... -- <program> [args...]
// <program> is a Windows path on a drive (Wine names a folder outside every
// drive "unix\...", a path the program cannot build on).
// Wine overwrites TEMP, LOCALAPPDATA and the like when they come from Linux,
// but a Windows child inherits its parent's environment as it is. A held
// file is opened with no sharing, as a program that has it in use, for the
// life of the child. The child shares this process's standard handles and
// is ended with it (a job that kills on close); the exit code is the child's.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<HANDLE> held;
  int i = 1;
  for (; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--") break;
    if (a == L"--hold" && i + 1 < argc) {
      HANDLE h = ::CreateFileW(argv[++i], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return 3;
      held.push_back(h);
      continue;
    }
    auto eq = a.find(L'=');
    if (eq == std::wstring::npos || eq == 0) return 2;
    ::SetEnvironmentVariableW(a.substr(0, eq).c_str(), eq + 1 == a.size() ? nullptr : a.c_str() + eq + 1);
  }
  if (i + 1 >= argc) return 2;
  std::wstring program = argv[i + 1];
  std::vector<std::wstring> args(argv + i + 2, argv + argc);
  std::wstring line = marsolin::platform::build_command_line(program, args);

  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                        &pi)) {
    return 4;
  }
  if (job) ::AssignProcessToJobObject(job, pi.hProcess);
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  for (HANDLE h : held) ::CloseHandle(h);
  if (job) ::CloseHandle(job);
  return static_cast<int>(code);
}
