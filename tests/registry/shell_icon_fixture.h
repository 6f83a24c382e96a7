#pragma once
// Shell-icon fixtures: CLSIDs of this process, keys made under Explorer's
// real NameSpace keys and removed again, and backup records laid by hand.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/key_security.h"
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

// The lock as the removal puts it, with the Win32 ACL calls: deny DELETE,
// KEY_CREATE_SUB_KEY and KEY_SET_VALUE to Everyone.
inline void add_lock(HKEY key) { ASSERT_TRUE(platform::add_deny_everyone(key, 0x10006)); }

}  // namespace marsolin::registry::testing
