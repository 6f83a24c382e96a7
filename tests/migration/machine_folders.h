#pragma once
// Folders of this test process where only administrators write (Program
// Files, ProgramData), each holding a file, and uninstall registrations
// naming them in a hive of the test's choice; all removed afterwards.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installed_apps/reg_fixture.h"
#include "platform/text.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace marsolin::migration::testing {

class MachineFolders {
 public:
  explicit MachineFolders(const std::wstring& tag)
      : own_(L"marsolin-" + tag + L"-" + std::to_wstring(::GetCurrentProcessId())) {}
  ~MachineFolders() {
    marsolin::testing::remove_test_keys();
    for (const auto& top : tops_) test_support::remove_tree(top);
  }
  MachineFolders(const MachineFolders&) = delete;
  MachineFolders& operator=(const MachineFolders&) = delete;

  // `<machine place>\marsolin-<tag>-<pid>\<leaf>`, made with one file in it.
  std::filesystem::path make(const std::filesystem::path& place, const std::wstring& leaf) {
    std::filesystem::path top = place / own_;
    tops_.push_back(top);
    marsolin::testing::write_text(top / leaf / L"app.bin", std::string(4096, 'a'));
    return top / leaf;
  }
  // An uninstall entry under `hive` ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER")
  // whose install location is `folder`; reg.exe's exit code.
  int register_in(const std::wstring& hive, const std::filesystem::path& folder, const std::filesystem::path& scratch) {
    const std::string id = marsolin::testing::test_id(platform::to_utf8(hive + L"-" + folder.filename().native()));
    marsolin::testing::RegFile reg;
    reg.key(hive + L"\\" + marsolin::testing::k_hklm_uninstall + L"\\" + platform::to_wide(id))
        .text(L"DisplayName", platform::to_wide(id))
        .text(L"InstallLocation", folder.native());
    return reg.import(scratch / L"machine-folder.reg");
  }

 private:
  std::wstring own_;
  std::vector<std::filesystem::path> tops_;
};

}  // namespace marsolin::migration::testing
