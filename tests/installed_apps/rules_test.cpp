// The installed-programs rules that need no system: splitting uninstall
// commands, the stale and still-present tests, names, categories and the
// move-block table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "installed_apps/program_rules.h"

namespace marsolin::installed_apps {
namespace {

// A disk of a few files and folders, by exact text.
PathProbe probe_of(std::set<std::string> files, std::set<std::string> folders = {}) {
  auto f = std::make_shared<std::set<std::string>>(std::move(files));
  auto d = std::make_shared<std::set<std::string>>(std::move(folders));
  return {[f, d](std::string_view p) { return f->count(std::string(p)) > 0 || d->count(std::string(p)) > 0; },
          [f](std::string_view p) { return f->count(std::string(p)) > 0; }};
}

TEST(SplitUninstallCommand, Table) {
  struct Case {
    std::string command;
    std::set<std::string> files;
    std::string program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"\"C:\\Program Files\\App\\uninst.exe\" /S", {}, "C:\\Program Files\\App\\uninst.exe", {"/S"}},
      {"C:\\Program Files\\App\\uninst.exe /S", {}, "C:\\Program Files\\App\\uninst.exe", {"/S"}},
      {"  MsiExec.exe /X{1234-ABCD}  ", {}, "MsiExec.exe", {"/X{1234-ABCD}"}},
      // Nothing on disk: the last ".exe" with a separator before it decides.
      {"C:\\App\\u.exe /log C:\\Temp\\x.exe", {}, "C:\\App\\u.exe /log C:\\Temp\\x.exe", {}},
      // The uninstaller exists: the leftmost real file wins over the argument.
      {"C:\\App\\u.exe /log C:\\Temp\\x.exe", {"C:\\App\\u.exe"}, "C:\\App\\u.exe", {"/log", "C:\\Temp\\x.exe"}},
      {"C:\\App\\u.exe /log C:\\Temp\\x.exe",
       {"C:\\App\\u.exe", "C:\\App\\u.exe /log C:\\Temp\\x.exe"},
       "C:\\App\\u.exe /log C:\\Temp\\x.exe",
       {}},
      {"C:\\Tools\\Run.CMD remove --quiet", {}, "C:\\Tools\\Run.CMD", {"remove", "--quiet"}},
      // .exe is tried before .bat, whatever comes first in the text.
      {"C:\\a\\setup.bat C:\\b\\x.exe", {}, "C:\\a\\setup.bat C:\\b\\x.exe", {}},
      {"C:\\a\\setup.bat C:\\b\\x.exe", {"C:\\a\\setup.bat"}, "C:\\a\\setup.bat", {"C:\\b\\x.exe"}},
      // An unclosed quote goes on from the existence test with the quote kept.
      {"\"C:\\App\\u.exe /S", {}, "\"C:\\App\\u.exe", {"/S"}},
      {"C:\\App Folder\\remove", {"C:\\App Folder\\remove"}, "C:\\App Folder\\remove", {}},
      {"remove-me", {}, "remove-me", {}},
      {"rundll32.exe shell32.dll,Control_RunDLL", {}, "rundll32.exe", {"shell32.dll,Control_RunDLL"}},
      {"\"C:\\x\\u.exe\" /S \"/D=C:\\My Apps\"", {}, "C:\\x\\u.exe", {"/S", "/D=C:\\My Apps"}},
  };
  for (const auto& c : cases) {
    auto split = split_uninstall_command(c.command, probe_of(c.files));
    ASSERT_TRUE(split) << c.command;
    EXPECT_EQ(split->program, c.program) << c.command;
    EXPECT_EQ(split->args, c.args) << c.command;
  }
  for (const char* blank : {"", "   ", "\t"}) {
    auto split = split_uninstall_command(blank, probe_of({}));
    ASSERT_FALSE(split);
    EXPECT_EQ(split.error(), "这个程序没有登记卸载命令");
  }
}

TEST(SplitCommandArgs, QuotesAndBlanks) {
  EXPECT_EQ(split_command_args("/S \"/D=C:\\My Apps\""), (std::vector<std::string>{"/S", "/D=C:\\My Apps"}));
  EXPECT_EQ(split_command_args("\"\""), std::vector<std::string>{});
  EXPECT_EQ(split_command_args("a\tb  c\\d"), (std::vector<std::string>{"a\tb", "c\\d"}));
  EXPECT_EQ(split_command_args("x\"y z\"w"), std::vector<std::string>{"xy zw"});
}

TEST(ProgramState, StaleStillPresentAndRemoved) {
  struct Case {
    std::string location, command;
    std::set<std::string> files, folders;
    bool stale, present, removed;
  };
  const std::vector<Case> cases = {
      // A missing install folder is stale whatever the command.
      {"C:\\Gone", "MsiExec.exe /X{1}", {}, {}, true, false, true},
      {"C:\\Gone", "C:\\Kept\\u.exe", {"C:\\Kept\\u.exe"}, {}, true, true, false},
      {"C:\\App", "C:\\App\\u.exe", {}, {"C:\\App"}, false, true, false},
      // No folder registered: the uninstaller's full path decides.
      {"", "C:\\Gone\\unins000.exe /SILENT", {}, {}, true, false, true},
      {"  ", "\"C:\\App\\unins000.exe\" /SILENT", {"C:\\App\\unins000.exe"}, {}, false, true, false},
      // A bare name never makes a program stale, so it is never removed while its key is there.
      {"", "MsiExec.exe /X{1}", {}, {}, false, false, false},
      {"", "", {}, {}, false, false, false},
  };
  for (const auto& c : cases) {
    auto probe = probe_of(c.files, c.folders);
    EXPECT_EQ(is_stale(c.location, c.command, probe), c.stale) << c.location << " | " << c.command;
    EXPECT_EQ(is_still_present(c.location, c.command, probe), c.present) << c.location << " | " << c.command;
    EXPECT_EQ(is_removed(c.location, c.command, probe), c.removed) << c.location << " | " << c.command;
  }
}

TEST(ProgramNames, ProtectedCategoryAndUpdates) {
  struct Case {
    std::string name, publisher;
    bool is_protected;
    std::string category;
  };
  const std::vector<Case> cases = {
      {"Microsoft Visual C++ 2015-2022 Redistributable (x64)", "Microsoft Corporation", true, "runtime"},
      {"NVIDIA Graphics Driver 551.86", "NVIDIA Corporation", true, "driver"},
      {"Steam", "Valve Corporation", false, "game"},
      {"Cyberpunk", "GOG.com", false, "game"},
      {"Microsoft Teams", "Microsoft Corporation", false, "system"},
      {"7-Zip 23.01", "Igor Pavlov", false, "app"},
      {"ΟΔΗΓΟΣ Bluetooth", "", true, "driver"},
      {"Intel(R) Management Engine Components", "Intel Corporation", true, "app"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_protected_name(c.name), c.is_protected) << c.name;
    EXPECT_EQ(program_category(c.name, c.publisher), c.category) << c.name;
  }
  for (const char* update : {"Security Update for Microsoft Office", "Hotfix for Windows", "KB5034441",
                             "Kbd Layout Tool", "Update for Windows 10"}) {
    EXPECT_TRUE(is_update_name(update)) << update;
  }
  for (const char* program : {"Keyboard KB", "Notepad++", "Updater Pro"}) EXPECT_FALSE(is_update_name(program));
}

TEST(MoveBlockRule, Table) {
  const std::string office = "Office 的自我修复会在启动时重建自己的目录，把搬迁链接覆盖掉，导致打不开文档";
  const std::string chrome = "Chrome 的更新服务会替换掉搬迁链接，且扩展签名会失效";
  const std::string windows = "这是 Windows 自身的一部分，搬走会导致系统无法正常启动";
  const std::string driver = "驱动路径硬编码在系统服务里，搬走后可能蓝屏";
  const std::string store = "商店应用走 AppX 部署机制，不认文件系统重定向";
  struct Case {
    std::string path;
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases = {
      {"C:/Program Files/Google/Chrome/Application", chrome},
      {"C:\\PROGRAM FILES\\MICROSOFT OFFICE\\root", office},
      {"D:\\Apps\\Microsoft Office\\root", office},
      {"C:\\Windows\\System32", windows},
      {"C:\\Windows\\System32Backup", std::nullopt},
      {"C:\\Program Files\\AMD", driver},
      {"C:\\Program Files\\AMD Software", std::nullopt},
      {"C:\\Program Files\\WindowsApps\\Microsoft.OfficeClickToRun", office},
      {"C:\\Program Files\\WindowsApps\\Microsoft.Paint", store},
      {"C:\\Program Files\\Microsoft\\Edge\\Application", "Edge 的更新服务会替换掉搬迁链接，且扩展签名会失效"},
      {"C:\\Program Files\\dotnet\\shared", ".NET 被大量程序硬编码引用，搬走后这些程序会启动失败"},
      // Full Unicode lower-casing: the Kelvin sign lowers to "k".
      {"C:\\Apps\\CLIC\xE2\x84\xAATORUN", office},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_move_block_rule(c.path), c.reason) << c.path;
}

}  // namespace
}  // namespace marsolin::installed_apps
