#include "platform/known_folders.h"

#include <shlobj.h>

#include <mutex>
#include <vector>

#include "platform/error.h"

namespace marsolin::platform {

namespace {

struct Override {
  KNOWNFOLDERID id;
  std::filesystem::path path;
};

std::mutex g_overrides_lock;
std::vector<Override> g_overrides;

}  // namespace

void override_known_folder(const KNOWNFOLDERID& id, std::filesystem::path path) {
  std::lock_guard lock(g_overrides_lock);
  for (auto& o : g_overrides) {
    if (IsEqualGUID(o.id, id)) {
      o.path = std::move(path);
      return;
    }
  }
  g_overrides.push_back({id, std::move(path)});
}

void clear_known_folder_overrides() {
  std::lock_guard lock(g_overrides_lock);
  g_overrides.clear();
}

Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  {
    std::lock_guard lock(g_overrides_lock);
    for (const auto& o : g_overrides) {
      if (!IsEqualGUID(o.id, id)) continue;
      if (o.path.empty()) return err(os_error_text(static_cast<DWORD>(E_FAIL)));
      return o.path;
    }
  }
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
