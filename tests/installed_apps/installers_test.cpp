// Real installers, built at test time by the driver (makensis, wixl) and
// installed silently: an NSIS program whose silent uninstaller leaves its
// AppData folder and its registration behind, and an MSI package.
#include <gtest/gtest.h>

#include "commands/unused_apps.h"
#include "ipc/app_handle.h"
#include "installed_apps/uninstall.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::installed_apps {
namespace {

namespace fs = std::filesystem;

const fs::path k_root = L"C:\\marsolin-test\\installed_apps";
const wchar_t* k_uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

bool registered(const std::wstring& id) {
  return static_cast<bool>(platform::RegKey::open(HKEY_LOCAL_MACHINE, std::wstring(k_uninstall) + L"\\" + id));
}

fs::path scratch_backups() { return k_root / L"reg_backups"; }

// Commands with the program's own services: backups go to its data directory.
ipc::NullAppHandle null_app;

// Polls for up to two minutes: an uninstaller copies itself away and runs on.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1200; ++i) {
    if (condition()) return true;
    ::Sleep(100);
  }
  return false;
}

TEST(Installers, TheNsisProgramUninstallsAndLeavesAStaleEntry) {
  const std::string id = "MarsolinNsisTest";
  auto app_data = platform::roaming_app_data().value() / L"MarsolinNsisTest";
  auto setup = platform::run_and_wait(k_root / L"nsis_setup.exe", {});
  ASSERT_TRUE(setup) << setup.error();
  ASSERT_EQ(*setup, 0u);
  ASSERT_TRUE(registered(L"MarsolinNsisTest")) << "the installer registered nothing";

  EXPECT_FALSE(is_app_removed(real_uninstall_registry(), id));
  auto refused = remove_stale_entry(real_uninstall_registry(), id, scratch_backups());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "这个软件的文件还在，不像是失效记录，没有删除");

  ipc::NullAppHandle app;
  auto started = commands::run_uninstall(app, id);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, "已启动 Marsolin NSIS Test 的卸载程序，请在弹出的窗口里完成卸载");
  EXPECT_TRUE(eventually([&] { return commands::is_app_removed(id); }));
  EXPECT_FALSE(platform::path_exists(k_root / L"nsis-app"));
  EXPECT_TRUE(platform::path_exists(app_data)) << "the uninstaller was to leave its AppData folder";
  EXPECT_TRUE(registered(L"MarsolinNsisTest"));

  ASSERT_TRUE(commands::remove_stale_entry(null_app, id));
  EXPECT_FALSE(registered(L"MarsolinNsisTest"));
  auto again = commands::remove_stale_entry(null_app, id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "注册表里找不到这条记录，可能已经被其他方式清理过了");
  (void)platform::remove_tree(app_data);
}

TEST(Installers, TheMsiPackageStaysUntilMsiexecRemovesItsKey) {
  const std::string id = "{6D0F4B2A-1C39-4E7B-9A51-3F2E8B7C4D18}";
  auto msiexec = platform::system_tool(L"msiexec.exe").value();
  auto installed = platform::run_and_wait(msiexec, {L"/i", (k_root / L"app.msi").native(), L"/qn"});
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(*installed, 0u);
  ASSERT_TRUE(registered(platform::to_wide(id)));

  // No install folder and a bare MsiExec.exe: only the key's going tells.
  EXPECT_FALSE(commands::is_app_removed(id));
  auto refused = commands::remove_stale_entry(null_app, id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "这个软件的文件还在，不像是失效记录，没有删除");
  auto listed = commands::scan_unused_apps();
  ASSERT_TRUE(listed);
  bool seen = false;
  for (const auto& row : *listed) {
    if (row.id != id) continue;
    seen = true;
    EXPECT_EQ(row.name, "Marsolin MSI Test");
    EXPECT_FALSE(row.stale);
    EXPECT_TRUE(row.uninstall_string.starts_with("MsiExec.exe")) << row.uninstall_string;
  }
  EXPECT_TRUE(seen);

  auto removed = platform::run_and_wait(msiexec, {L"/x", platform::to_wide(id), L"/qn"});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 0u);
  EXPECT_FALSE(registered(platform::to_wide(id)));
  EXPECT_TRUE(commands::is_app_removed(id));
}

}  // namespace
}  // namespace marsolin::installed_apps
