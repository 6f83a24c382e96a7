// The installed-programs list over entries imported with Wine's reg.exe into
// the three real uninstall locations, and the bounded size walk.
#include <gtest/gtest.h>

#include <map>

#include "installed_apps/installed_programs.h"
#include "platform/files.h"
#include "platform/text.h"
#include "reg_fixture.h"
#include "support/scratch.h"

namespace marsolin::installed_apps {
namespace {

using testing::RegFile;
using testing::test_id;

std::wstring w(std::string_view s) { return platform::to_wide(s); }

std::wstring in(const wchar_t* root, const wchar_t* location, std::string_view id) {
  return std::wstring(root) + L"\\" + location + L"\\" + w(test_id(id));
}

constexpr const wchar_t* HKLM = L"HKEY_LOCAL_MACHINE";
constexpr const wchar_t* HKCU = L"HKEY_CURRENT_USER";

class Listing : public ::testing::Test {
 protected:
  void TearDown() override { testing::remove_test_keys(); }

  // The rows of this test's ids, by id without the process prefix.
  std::map<std::string, InstalledProgram> own_rows() {
    std::map<std::string, InstalledProgram> out;
    for (auto& row : list_installed_programs(real_uninstall_registry())) {
      if (!row.id.starts_with(test_id(""))) continue;
      std::string id = row.id.substr(test_id("").size());
      EXPECT_FALSE(out.count(id)) << "two rows for " << id;
      out[id] = row;
    }
    return out;
  }
};

TEST_F(Listing, ImportedEntriesTable) {
  test_support::ScratchFolder scratch(L"listing");
  auto app = scratch.path() / L"App";
  test_support::make_sized_file(app / L"a.bin", 1000);
  test_support::make_sized_file(app / L"sub" / L"b.bin", 24);
  const std::wstring uninstaller = L"C:\\Gone\\unins000.exe /SILENT";
  const auto* L = testing::k_hklm_uninstall;
  const auto* WOW = testing::k_wow_uninstall;
  RegFile reg;
  reg.key(in(HKLM, L, "blank-name")).text(L"DisplayName", L"   ").text(L"UninstallString", uninstaller);
  reg.key(in(HKLM, L, "system-dword"))
      .text(L"DisplayName", L"SysComp Dword")
      .dword(L"SystemComponent", 1)
      .text(L"UninstallString", uninstaller);
  reg.key(in(HKLM, L, "system-big-endian"))
      .text(L"DisplayName", L"SysComp BE")
      .big_endian_dword(L"SystemComponent", 1)
      .text(L"UninstallString", uninstaller);
  reg.key(in(HKLM, L, "system-text"))
      .text(L"DisplayName", L"SysComp Text")
      .text(L"SystemComponent", L"1")
      .text(L"UninstallString", uninstaller);
  reg.key(in(HKLM, L, "system-zero"))
      .text(L"DisplayName", L"SysComp Zero")
      .dword(L"SystemComponent", 0)
      .text(L"UninstallString", uninstaller);
  reg.key(in(HKLM, L, "parent"))
      .text(L"DisplayName", L"Has Parent")
      .text(L"ParentKeyName", L"")
      .text(L"UninstallString", uninstaller);
  for (const char* kb :
       {"KB5034441", "Kbd Layout Tool", "Hotfix for Windows", "Security Update for Microsoft Office"}) {
    reg.key(in(HKLM, WOW, std::string("update-") + kb))
        .text(L"DisplayName", w(kb))
        .text(L"UninstallString", uninstaller);
  }
  reg.key(in(HKLM, L, "blank-uninstall"))
      .text(L"DisplayName", L"Blank Uninstall")
      .text(L"UninstallString", L"  ")
      .text(L"QuietUninstallString", L"C:\\q\\u.exe /S");
  reg.key(in(HKLM, L, "quiet-only"))
      .text(L"DisplayName", L"Quiet Only")
      .text(L"QuietUninstallString", L"C:\\q\\u.exe /S");
  reg.key(in(HKLM, L, "size-dword"))
      .text(L"DisplayName", L"  Size Dword  ")
      .dword(L"EstimatedSize", 2048)
      .text(L"UninstallString", L"MsiExec.exe /X{1}");
  reg.key(in(HKLM, L, "size-qword"))
      .text(L"DisplayName", L"Size Qword")
      .qword(L"EstimatedSize", 0x100000000ull)
      .text(L"UninstallString", L"MsiExec.exe /X{2}");
  reg.key(in(HKCU, L, "size-walk"))
      .text(L"DisplayName", L"Size Walk")
      .dword(L"EstimatedSize", 0)
      .text(L"InstallLocation", app.native())
      .text(L"UninstallString", L"MsiExec.exe /X{3}");
  reg.key(in(HKCU, L, "size-zero"))
      .text(L"DisplayName", L"Size Zero")
      .dword(L"EstimatedSize", 0)
      .text(L"UninstallString", L"MsiExec.exe /X{4}");
  reg.key(in(HKLM, L, "expandable"))
      .text(L"DisplayName", L"Expandable")
      .expandable(L"InstallLocation", L"%SystemDrive%\\MarsolinNowhere")
      .expandable(L"UninstallString", L"%SystemRoot%\\unins.exe");
  reg.key(in(HKLM, L, "multi"))
      .text(L"DisplayName", L"Multi Publisher")
      .multi(L"Publisher", {L"First", L"Second"})
      .text(L"UninstallString", uninstaller);
  reg.key(in(HKLM, L, "same"))
      .text(L"DisplayName", L"Marsolin Same Name")
      .text(L"Publisher", L"64-bit")
      .text(L"UninstallString", uninstaller);
  reg.key(in(HKLM, WOW, "same"))
      .text(L"DisplayName", L"Marsolin Same Name")
      .text(L"Publisher", L"32-bit")
      .text(L"UninstallString", uninstaller);
  reg.key(in(HKCU, L, "same"))
      .text(L"DisplayName", L"Marsolin Same Name")
      .text(L"Publisher", L"user")
      .text(L"UninstallString", uninstaller);
  reg.key(in(HKLM, L, "vc"))
      .text(L"DisplayName", L"Microsoft Visual C++ 2015-2022 Redistributable (x64)")
      .text(L"Publisher", L"Microsoft Corporation")
      .text(L"UninstallString", L"MsiExec.exe /X{5}");
  reg.key(in(HKCU, L, "steam"))
      .text(L"DisplayName", L"Steam")
      .text(L"Publisher", L"Valve Corporation")
      .text(L"InstallLocation", app.native())
      .text(L"UninstallString", L"\"C:\\Gone\\uninstall.exe\"");
  // Only "b" below "a" is a program: the listing sees "a", which is none.
  reg.key(in(HKLM, L, "a"))
      .key(in(HKLM, L, "a") + L"\\b")
      .text(L"DisplayName", L"Nested")
      .text(L"UninstallString", uninstaller);
  ASSERT_EQ(reg.import(scratch.path() / L"entries.reg"), 0);

  auto rows = own_rows();
  for (const char* left_out :
       {"blank-name", "system-dword", "system-big-endian", "parent", "update-KB5034441", "update-Kbd Layout Tool",
        "update-Hotfix for Windows", "update-Security Update for Microsoft Office", "blank-uninstall", "a"}) {
    EXPECT_FALSE(rows.count(left_out)) << left_out;
  }
  struct Expect {
    std::string id, name, publisher, install_location, uninstall;
    std::uint64_t size;
    bool is_protected, stale;
    std::string category;
  };
  const std::string gone = "C:\\Gone\\unins000.exe /SILENT";
  const std::string app_text = platform::to_utf8(app.native());
  const std::vector<Expect> expected = {
      {"system-text", "SysComp Text", "", "", gone, 0, false, true, "app"},
      {"system-zero", "SysComp Zero", "", "", gone, 0, false, true, "app"},
      {"quiet-only", "Quiet Only", "", "", "C:\\q\\u.exe /S", 0, false, true, "app"},
      {"size-dword", "Size Dword", "", "", "MsiExec.exe /X{1}", 2048 * 1024, false, false, "app"},
      {"size-qword", "Size Qword", "", "", "MsiExec.exe /X{2}", 0x100000000ull * 1024, false, false, "app"},
      {"size-walk", "Size Walk", "", app_text, "MsiExec.exe /X{3}", 1024, false, false, "app"},
      {"size-zero", "Size Zero", "", "", "MsiExec.exe /X{4}", 0, false, false, "app"},
      {"expandable", "Expandable", "", "%SystemDrive%\\MarsolinNowhere", "%SystemRoot%\\unins.exe", 0, false, true,
       "app"},
      {"multi", "Multi Publisher", "First\nSecond", "", gone, 0, false, true, "app"},
      {"same", "Marsolin Same Name", "64-bit", "", gone, 0, false, true, "app"},
      {"vc", "Microsoft Visual C++ 2015-2022 Redistributable (x64)", "Microsoft Corporation", "", "MsiExec.exe /X{5}",
       0, true, false, "runtime"},
      {"steam", "Steam", "Valve Corporation", app_text, "\"C:\\Gone\\uninstall.exe\"", 1024, false, false, "game"},
  };
  for (const auto& e : expected) {
    ASSERT_TRUE(rows.count(e.id)) << e.id;
    const auto& r = rows[e.id];
    EXPECT_EQ(r.name, e.name) << e.id;
    EXPECT_EQ(r.publisher, e.publisher) << e.id;
    EXPECT_EQ(r.install_location, e.install_location) << e.id;
    EXPECT_EQ(r.uninstall_string, e.uninstall) << e.id;
    EXPECT_EQ(r.estimated_size, e.size) << e.id;
    EXPECT_EQ(r.is_protected, e.is_protected) << e.id;
    EXPECT_EQ(r.stale, e.stale) << e.id;
    EXPECT_EQ(r.category, e.category) << e.id;
  }
  // One row per name: the 64-bit location's, read first.
  EXPECT_EQ(rows.size(), expected.size());
  Json j = rows["vc"];
  EXPECT_EQ(j.dump(),
            "{\"id\":\"" + test_id("vc") +
                "\",\"name\":\"Microsoft Visual C++ 2015-2022 Redistributable (x64)\",\"publisher\":\"Microsoft "
                "Corporation\",\"install_location\":\"\",\"estimated_size\":0,\"uninstall_string\":\"MsiExec.exe "
                "/X{5}\",\"protected\":true,\"stale\":false,\"category\":\"runtime\"}");
}

TEST(SizeWalk, CountsFourThousandFilesThreeLevelsDownAndNoLink) {
  testing::FixtureDir scratch("size-walk");
  auto root = scratch.path() / L"root";
  test_support::make_sized_file(root / L"f0", 1);
  test_support::make_sized_file(root / L"a" / L"f1", 10);
  test_support::make_sized_file(root / L"a" / L"b" / L"f2", 100);
  test_support::make_sized_file(root / L"a" / L"b" / L"c" / L"f3", 1000);  // four levels down: never counted
  test_support::make_sized_file(scratch.path() / L"outside" / L"big", 100000);
  testing::make_dir_link(scratch.path() / L"outside", root / L"link");
  testing::make_dir_link(root, scratch.path() / L"root-link");
  EXPECT_EQ(bounded_folder_size(root), 111u);
  // A linked install folder is read through; links inside it still are not.
  EXPECT_EQ(bounded_folder_size(*platform::folder_behind(scratch.path() / L"root-link")), 111u);

  auto many = scratch.path() / L"many";
  for (int i = 0; i < 4100; ++i) test_support::make_sized_file(many / (L"f" + std::to_wstring(i)), 1);
  EXPECT_EQ(bounded_folder_size(many), k_size_walk_max_files);
}

}  // namespace
}  // namespace marsolin::installed_apps
