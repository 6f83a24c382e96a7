#include "platform/known_folders.h"

#include <shlobj.h>

#include <cstdint>

#include "platform/error.h"
#include "platform/profile_list.h"
#include "platform/text.h"
#include "platform/user_sid.h"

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

Result<std::filesystem::path> profile_folder() {
  if (token_elevated().value_or(true)) return listed_profile_folder();
  return known_folder(FOLDERID_Profile);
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

std::optional<std::string> environment_text(const wchar_t* name) {
  auto value = environment_variable(name);
  if (!value) return std::nullopt;
  const std::wstring& w = *value;
  for (std::size_t i = 0; i < w.size(); ++i) {
    auto c = static_cast<std::uint16_t>(w[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) {
      auto lo = static_cast<std::uint16_t>(w[i + 1]);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return to_utf8(w);
}

}  // namespace marsolin::platform
