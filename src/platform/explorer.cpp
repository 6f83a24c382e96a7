#include "platform/explorer.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/known_folders.h"
#include "platform/long_path.h"

namespace marsolin::platform {

std::filesystem::path explorer_path() {
  auto windows = windows_folder();
  return (windows ? *windows : std::filesystem::path(L"C:\\Windows")) / L"explorer.exe";
}

Result<void> start_explorer(const std::vector<std::wstring>& args, SystemFacts& facts) {
  auto program = explorer_path();
  return facts.start_process(program, build_command_line(program.native(), args), 0);
}

Result<void> select_in_explorer(const std::filesystem::path& item) {
  // The shell's objects need COM on this thread; one already set up in the
  // other model is used as it is.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The shell parses no extended-length form.
  std::wstring text = display_form(item.native());
  PIDLIST_ABSOLUTE list = nullptr;
  HRESULT hr = ::SHParseDisplayName(text.c_str(), nullptr, &list, 0, nullptr);
  if (SUCCEEDED(hr)) {
    hr = ::SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
    ::CoTaskMemFree(list);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (SUCCEEDED(hr)) return ok();
  auto code = static_cast<DWORD>(hr);
  return err(os_error_text(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : code));
}

}  // namespace marsolin::platform
