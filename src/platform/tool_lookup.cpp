#include "platform/tool_lookup.h"

#include <windows.h>

#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

bool plain_file_name(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:*?\"<>|") == std::wstring_view::npos && name.find(L'\0') == std::wstring_view::npos;
}

Result<std::filesystem::path> folder_from(UINT (*read)(LPWSTR, UINT)) {
  wchar_t dir[MAX_PATH];
  UINT n = read(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return err(last_error_text());
  return std::filesystem::path(std::wstring(dir, n));
}

}  // namespace

FolderToolLookup::FolderToolLookup(std::filesystem::path system_folder, std::filesystem::path windows_folder)
    : system_(std::move(system_folder)), windows_(std::move(windows_folder)) {}

Result<std::filesystem::path> FolderToolLookup::find(std::wstring_view name) const {
  if (!plain_file_name(name)) return err("无效的工具名称: " + to_utf8(name));
  std::wstring file(name);
  std::wstring lowered = lower_full(std::wstring_view(file));
  if (!lowered.ends_with(L".exe")) {
    file += L".exe";
    lowered += L".exe";
  }
  if (lowered == L"explorer.exe" || lowered == L"regedit.exe") return windows_ / file;
  if (lowered == L"powershell.exe") return system_ / L"WindowsPowerShell" / L"v1.0" / file;
  return system_ / file;
}

Result<FolderToolLookup> system_tool_lookup() {
  auto system = folder_from(&::GetSystemDirectoryW);
  if (!system) return err(system.error());
  auto windows = folder_from(&::GetSystemWindowsDirectoryW);
  if (!windows) return err(windows.error());
  return FolderToolLookup(std::move(*system), std::move(*windows));
}

}  // namespace marsolin::platform
