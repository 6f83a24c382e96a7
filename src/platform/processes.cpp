#include "platform/processes.h"

#include <tlhelp32.h>

#include <cwchar>

#include "platform/error.h"
#include "platform/text.h"

namespace marsolin::platform {

std::optional<std::vector<RunningProcess>> list_processes() {
  unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  std::vector<RunningProcess> out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    std::size_t length = ::wcsnlen(entry.szExeFile, MAX_PATH);
    if (length == 0) continue;
    out.push_back({entry.th32ProcessID, to_utf8(std::wstring_view(entry.szExeFile, length))});
  }
  return out;
}

std::optional<std::vector<std::wstring>> process_image_paths() {
  unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  std::vector<std::wstring> out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process) continue;
    wchar_t path[1024];
    DWORD size = 1024;
    if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) continue;
    out.emplace_back(path, size);
  }
  return out;
}

Result<ProcessToEnd> ProcessToEnd::open(std::uint32_t pid) {
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return err(last_error_text());
  ProcessToEnd process(h);
  // An ended process that something still holds opens, yet is no process to end.
  DWORD code = 0;
  if (::GetExitCodeProcess(h, &code) && code != STILL_ACTIVE) return err(os_error_text(ERROR_INVALID_PARAMETER));
  return process;
}

Result<std::string> ProcessToEnd::image_name() const {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(handle_.get(), 0, path.data(), &size)) return err(last_error_text());
  path.resize(size);
  std::size_t slash = path.find_last_of(L"\\/");
  return to_utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

Result<void> ProcessToEnd::terminate(std::uint32_t exit_code) const {
  if (!::TerminateProcess(handle_.get(), exit_code)) return err(last_error_text());
  return ok();
}

}  // namespace marsolin::platform
