// The page test's hand on the advertising values of the prefix's
// HKEY_CURRENT_USER:
//   ads_registry clear            deletes every value the toggles read
//   ads_registry deny             refuses writes on the taskbar key through its
//                                 security, its old security saved in C:\marsolin-tests
//   ads_registry restore          puts that security back
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text.h"
#include "system_slim/windows_ads.h"

namespace {

using marsolin::system_slim::windows_ad_toggle_table;

const std::wstring k_denied_key = std::wstring(windows_ad_toggle_table[9].key);

HKEY open_security(bool write) {
  HKEY h = nullptr;
  REGSAM access = READ_CONTROL | (write ? WRITE_DAC : 0);
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, k_denied_key.c_str(), 0, nullptr, 0, access, nullptr, &h, nullptr) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  return h;
}

int set_sddl(const std::wstring& sddl) {
  HKEY h = open_security(true);
  if (!h) return 2;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return 3;
  LSTATUS s = ::RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, sd);
  ::LocalFree(sd);
  ::RegCloseKey(h);
  return s == ERROR_SUCCESS ? 0 : 4;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring op = argc > 1 ? argv[1] : L"";
  if (op == L"clear") {
    for (const auto& def : windows_ad_toggle_table) {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, std::wstring(def.key).c_str(), std::wstring(def.value_name).c_str());
    }
    return 0;
  }
  const wchar_t* saved_file = L"C:\\marsolin-tests\\ads-registry.sddl";
  ::CreateDirectoryW(L"C:\\marsolin-tests", nullptr);
  if (op == L"deny") {
    HKEY h = open_security(false);
    if (!h) return 2;
    DWORD size = 0;
    ::RegGetKeySecurity(h, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::string sd(size, '\0');
    LSTATUS s = ::RegGetKeySecurity(h, DACL_SECURITY_INFORMATION, sd.data(), &size);
    ::RegCloseKey(h);
    LPWSTR text = nullptr;
    if (s != ERROR_SUCCESS || !::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                                  sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
      return 3;
    }
    std::ofstream(saved_file, std::ios::binary) << marsolin::platform::to_utf8(text);
    ::LocalFree(text);
    return set_sddl(L"D:(D;;0x6;;;WD)(A;;KA;;;WD)");
  }
  if (op == L"restore") {
    std::ifstream in(saved_file, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    in.close();
    if (saved.empty()) return 2;
    int code = set_sddl(marsolin::platform::to_wide(saved));
    if (code == 0) ::DeleteFileW(saved_file);
    return code;
  }
  return 1;
}
