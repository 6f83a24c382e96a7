#pragma once
// Shell-icon fixtures: CLSIDs of this process, keys made under Explorer's
// real NameSpace keys and removed again, and backup records laid by hand.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/registry/shell_icon_backup.h"

namespace marsolin::registry::testing {

// "{5A5A00<n>-0000-0000-0000-<process id>}": upper case, canonical.
inline std::string test_clsid(unsigned n) {
  char text[64];
  std::snprintf(text, sizeof text, "{5A5A%04X-0000-4000-8000-%012lX}", n & 0xFFFFu,
                static_cast<unsigned long>(::GetCurrentProcessId()));
  return text;
}

inline std::wstring wide(const std::string& s) { return platform::to_wide(s); }

// Every key made through it is deleted at the end, after any deny entry on
// it is lifted (Wine enforces them while its server runs).
class MadeKeys {
 public:
  ~MadeKeys() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) remove(it->root, it->path, it->view);
  }
  platform::RegKey make(HKEY root, const std::wstring& path, REGSAM view = 0) {
    HKEY raw = nullptr;
    LSTATUS status =
        ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &raw, nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS) << platform::to_utf8(path);
    made_.push_back({root, path, view});
    return platform::RegKey(raw);
  }
  static void remove(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | view, &raw) == ERROR_SUCCESS) {
      PSECURITY_DESCRIPTOR sd = nullptr;
      if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr)) {
        ::RegSetKeySecurity(raw, DACL_SECURITY_INFORMATION, sd);
        ::LocalFree(sd);
      }
      ::RegCloseKey(raw);
    }
    (void)platform::delete_key_tree(root, path, view);
  }

 private:
  struct Made {
    HKEY root;
    std::wstring path;
    REGSAM view;
  };
  std::vector<Made> made_;
};

inline void write_text(const std::filesystem::path& file, const std::string& text) {
  ASSERT_TRUE(platform::write_file_atomic(file, text));
}

// The lock as the removal puts it: deny DELETE, KEY_CREATE_SUB_KEY and
// KEY_SET_VALUE to Everyone, added to the DACL with the Win32 ACL calls.
inline void add_lock(HKEY key) {
  PACL old_dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(
      ::GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_dacl, nullptr, &sd),
      ERROR_SUCCESS);
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  EXPLICIT_ACCESSW deny{};
  deny.grfAccessPermissions = 0x10006;
  deny.grfAccessMode = DENY_ACCESS;
  deny.grfInheritance = NO_INHERITANCE;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL new_dacl = nullptr;
  ASSERT_EQ(::SetEntriesInAclW(1, &deny, old_dacl, &new_dacl), ERROR_SUCCESS);
  EXPECT_EQ(::SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, new_dacl, nullptr),
            ERROR_SUCCESS);
  ::LocalFree(new_dacl);
  ::FreeSid(everyone);
  ::LocalFree(sd);
}

}  // namespace marsolin::registry::testing
