#include "platform/known_folders.h"

#include <shlobj.h>

#include "platform/error.h"

namespace marsolin::platform {

Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR raw = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  if (FAILED(hr)) {
    ::CoTaskMemFree(raw);
    return err(os_error_text(static_cast<DWORD>(hr)));
  }
  std::filesystem::path path(raw);
  ::CoTaskMemFree(raw);
  return path;
}

Result<std::wstring> environment_variable(const wchar_t* name) {
  DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return err(last_error_text());
  std::wstring value(needed, L'\0');
  DWORD n = ::GetEnvironmentVariableW(name, value.data(), needed);
  if (n == 0 && ::GetLastError() != ERROR_SUCCESS) return err(last_error_text());
  value.resize(n);
  return value;
}

}  // namespace marsolin::platform
