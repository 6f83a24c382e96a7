#include "platform/long_path.h"

#include <windows.h>

#include <algorithm>

#include "platform/error.h"

namespace marsolin::platform {

namespace {

// A full drive path with nothing for the system to resolve: "\\" between
// names only, no "." or ".." name. Such a path goes to the extended form as
// it is, since the system's own step would drop a name's trailing dots and
// spaces and so name a sibling ("a." would become "a").
bool plain_full(std::wstring_view path) {
  if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return false;
  const wchar_t drive = path[0];
  if (!((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z'))) return false;
  std::size_t at = 3;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find(L'\\', at), path.size());
    const std::wstring_view name = path.substr(at, end - at);
    if (name.empty() || name == L"." || name == L".." || name.find(L'/') != std::wstring_view::npos) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

Result<std::wstring> full_path(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (given.empty()) return err(os_error_text(ERROR_INVALID_NAME));
  if (plain_full(given)) return given;
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return err(last_error_text());
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

std::wstring long_path(std::wstring_view full) {
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\") || full.starts_with(L"\\??\\")) {
    return std::wstring(full);
  }
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + std::wstring(full);
  return std::wstring(full);
}

std::wstring display_form(std::wstring_view path) {
  if (path.size() >= 8 && path.starts_with(L"\\\\?\\") && (path[4] == L'U' || path[4] == L'u') &&
      (path[5] == L'N' || path[5] == L'n') && (path[6] == L'C' || path[6] == L'c') && path[7] == L'\\') {
    return L"\\\\" + std::wstring(path.substr(8));
  }
  if (path.starts_with(L"\\\\?\\") && path.size() >= 6 && path[5] == L':') return std::wstring(path.substr(4));
  return std::wstring(path);
}

std::wstring long_path_of(const std::filesystem::path& path) {
  auto full = full_path(path);
  return full ? long_path(*full) : path.native();
}

}  // namespace marsolin::platform
