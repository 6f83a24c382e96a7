#include <gtest/gtest.h>

#include <algorithm>

#include "../ipc/call.h"
#include "../support/scratch.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/tool_lookup.h"
#include "system_slim/shortcuts.h"

namespace marsolin::system_slim {
namespace {

using test_support::FakeFacts;
using test_support::ScopedVariable;

const std::wstring k_explorer = L"C:\\windows\\explorer.exe";
const std::wstring k_cleanmgr = L"C:\\windows\\system32\\cleanmgr.exe";
const std::wstring k_taskmgr = L"C:\\windows\\system32\\Taskmgr.exe";

struct Expected {
  const char* command;
  Json args;
  std::wstring program;
  std::wstring command_line;
  unsigned long flags;
  const char* error_prefix;
};

std::vector<Expected> tool_cases() {
  return {
      {"open_recycle_bin", Json::object(), k_explorer, L"\"" + k_explorer + L"\" shell:RecycleBinFolder", 0,
       "无法打开系统回收站: "},
      {"open_disk_cleanup", Json::object(), k_cleanmgr, L"\"" + k_cleanmgr + L"\" /d E", 0, "无法启动磁盘清理工具: "},
      {"open_in_folder", Json{{"path", "C:/windows"}}, k_explorer, L"\"" + k_explorer + L"\" C:\\windows", 0,
       "无法打开文件夹: "},
  };
}

TEST(Shortcuts, ToolsStartByTheirFullPathWithCheckedArguments) {
  ScopedVariable drive(L"SYSTEMDRIVE", std::wstring(L"e:"));
  for (const auto& c : tool_cases()) {
    FakeFacts facts;
    auto a = ipc::testing::call(ipc::command_table(), c.command, c.args, test_support::app_with(facts));
    ASSERT_TRUE(a.reply) << c.command;
    ASSERT_TRUE(a.reply->ok) << c.command << ": " << a.reply->value.dump();
    EXPECT_TRUE(a.reply->value.is_null());
    ASSERT_EQ(facts.starts.size(), 1u) << c.command;
    EXPECT_EQ(facts.starts[0].program, std::filesystem::path(c.program)) << c.command;
    EXPECT_EQ(facts.starts[0].command_line, c.command_line) << c.command;
    EXPECT_EQ(facts.starts[0].flags, c.flags) << c.command;
  }
}

TEST(Shortcuts, AStartThatFailsNamesTheShortcutAndTheReason) {
  for (const auto& c : tool_cases()) {
    FakeFacts facts;
    facts.start_outcome = err("系统找不到指定的文件。 (os error 2)");
    auto a = ipc::testing::call(ipc::command_table(), c.command, c.args, test_support::app_with(facts));
    EXPECT_EQ(ipc::testing::error_of(a), std::string(c.error_prefix) + "系统找不到指定的文件。 (os error 2)");
  }
}

// Never through cmd: elevated, Task Manager starts itself; otherwise the shell
// opens it (raising the elevation prompt its manifest asks for) and the
// storage settings page.
TEST(Shortcuts, TaskManagerAndStorageSettingsNeverGoThroughCmd) {
  struct Case {
    const char* command;
    bool elevated;
    std::wstring started;  // the whole line of a direct start; empty: none
    std::wstring shell_file, shell_parameters;
    const char* error_prefix;
  } cases[] = {
      {"open_startup_manager", true, L"\"" + k_taskmgr + L"\" /0 /startup", L"", L"", "无法打开启动项管理器: "},
      {"open_startup_manager", false, L"", k_taskmgr, L"/0 /startup", "无法打开启动项管理器: "},
      {"open_storage_settings", false, L"", L"ms-settings:storagesense", L"", "无法打开存储感知设置: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.elevated ? " elevated" : ""));
    FakeFacts facts;
    facts.elevated = c.elevated;
    auto a = ipc::testing::call(ipc::command_table(), c.command, Json::object(), test_support::app_with(facts));
    ASSERT_TRUE(a.reply && a.reply->ok) << ipc::testing::error_of(a);
    if (c.started.empty()) {
      EXPECT_TRUE(facts.starts.empty());
      ASSERT_EQ(facts.shell_calls.size(), 1u);
      EXPECT_EQ(facts.shell_calls[0].verb, L"open");
      EXPECT_EQ(facts.shell_calls[0].file, std::filesystem::path(c.shell_file));
      EXPECT_EQ(facts.shell_calls[0].parameters, c.shell_parameters);
      facts.shell_outcome = {2, 2};
    } else {
      EXPECT_TRUE(facts.shell_calls.empty());
      ASSERT_EQ(facts.starts.size(), 1u);
      EXPECT_EQ(facts.starts[0].program, std::filesystem::path(k_taskmgr));
      EXPECT_EQ(facts.starts[0].command_line, c.started);
      EXPECT_EQ(facts.starts[0].flags, 0u);
      facts.start_outcome = err(platform::os_error_text(2));
    }
    auto failed = ipc::testing::call(ipc::command_table(), c.command, Json::object(), test_support::app_with(facts));
    EXPECT_EQ(ipc::testing::error_of(failed), c.error_prefix + platform::os_error_text(2));
  }
}

TEST(Shortcuts, DiskCleanupWithoutSystemDriveUsesC) {
  ScopedVariable drive(L"SYSTEMDRIVE", std::nullopt);
  FakeFacts facts;
  auto tools = platform::system_tool_lookup();
  ASSERT_TRUE(tools) << tools.error();
  ASSERT_TRUE(open_disk_cleanup(facts, *tools));
  ASSERT_EQ(facts.starts.size(), 1u);
  EXPECT_EQ(facts.starts[0].command_line, L"\"" + k_cleanmgr + L"\" /d C");
}

// A folder is opened by Explorer itself; anything else is shown through the
// shell's own call, so a comma or a quote in its name is no switch of Explorer's.
TEST(Shortcuts, OpenInFolderOpensAFolderItselfAndShowsAnythingElse) {
  test_support::ScratchFolder fx(L"open_in_folder");
  std::filesystem::create_directories(fx / L"My Folder");
  std::filesystem::create_directories(fx / L"a,b");
  ASSERT_TRUE(test_support::make_sized_file(fx / L"a,b" / L"report,final 'v2'.txt", 1));
  const std::string root = platform::to_utf8(fx.path().native());
  std::string slashed = root;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');

  FakeFacts facts;
  auto app = test_support::app_with(facts);
  auto folder = ipc::testing::call(ipc::command_table(), "open_in_folder", {{"path", slashed + "/My Folder"}}, app);
  ASSERT_TRUE(folder.reply && folder.reply->ok) << ipc::testing::error_of(folder);
  ASSERT_EQ(facts.starts.size(), 1u);
  EXPECT_EQ(facts.starts[0].command_line, L"\"" + k_explorer + L"\" \"" + fx.path().native() + L"\\My Folder\"");
  EXPECT_TRUE(facts.shown.empty());

  facts.starts.clear();
  const std::string items[] = {slashed + "/a,b/report,final 'v2'.txt", root + "\\a,b\\gone, since the scan.txt"};
  for (const auto& item : items) {
    auto shown = ipc::testing::call(ipc::command_table(), "open_in_folder", {{"path", item}}, app);
    ASSERT_TRUE(shown.reply && shown.reply->ok) << ipc::testing::error_of(shown);
    EXPECT_TRUE(shown.reply->value.is_null());
  }
  EXPECT_TRUE(facts.starts.empty());
  EXPECT_EQ(facts.shown, (std::vector<std::filesystem::path>{fx / L"a,b" / L"report,final 'v2'.txt",
                                                             fx / L"a,b" / L"gone, since the scan.txt"}));

  facts.show_outcome = err("系统找不到指定的文件。 (os error 2)");
  auto failed = ipc::testing::call(ipc::command_table(), "open_in_folder", {{"path", items[1]}}, app);
  EXPECT_EQ(ipc::testing::error_of(failed), "无法打开文件夹: 系统找不到指定的文件。 (os error 2)");
}

TEST(OpenFile, GoesToTheShellAsAFileNeverThroughCmd) {
  test_support::ScratchFolder dir(L"open-file-shell");
  std::filesystem::create_directories(dir / L"docs");
  marsolin::testing::write_text(dir / L"docs" / L"50% & more.txt", "x");
  FakeFacts facts;
  std::string given = platform::to_utf8((dir / L"docs" / L"50% & more.txt").native());
  std::replace(given.begin(), given.end(), '\\', '/');
  ASSERT_TRUE(open_file(facts, given));
  EXPECT_TRUE(facts.starts.empty());
  ASSERT_EQ(facts.shell_calls.size(), 1u);
  EXPECT_EQ(facts.shell_calls[0].verb, L"open");
  EXPECT_EQ(facts.shell_calls[0].file, dir / L"docs" / L"50% & more.txt");
  EXPECT_EQ(facts.shell_calls[0].parameters, L"");

  facts.shell_outcome = {2, 2};
  auto failed = open_file(facts, given);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "无法打开文件: " + platform::os_error_text(2));
}

// Only documents: each of these is refused before the shell sees it.
TEST(OpenFile, OnlyAnExistingDocumentByAPlainAbsolutePath) {
  test_support::ScratchFolder dir(L"open-file-refused");
  const auto at = [&](const wchar_t* name) { return platform::to_utf8((dir / name).native()); };
  for (const wchar_t* name : {L"run.bat", L"RUN.CMD", L"a.Lnk", L"site.url", L"p.ps1", L"s.vbs", L"x.reg", L"i.inf",
                              L"setup.msi", L"c.cpl", L"h.hta", L"d.mstx", L"doc.txt", L"dir.txt\\inner.txt"}) {
    marsolin::testing::write_text(dir / name, "x");
  }
  ScopedVariable pathext(L"PATHEXT", L".COM;.EXE;.MSTX");
  const std::string program = "无法打开文件: 程序和脚本不能这样打开";
  const std::string missing = "无法打开文件: 文件不存在或不是普通文件";
  const std::pair<std::string, std::string> cases[] = {
      {at(L"run.bat"), program},
      {at(L"RUN.CMD"), program},
      {at(L"a.Lnk"), program},
      {at(L"site.url"), program},
      {at(L"p.ps1"), program},
      {at(L"s.vbs"), program},
      {at(L"x.reg"), program},
      {at(L"i.inf"), program},
      {at(L"setup.msi"), program},
      {at(L"c.cpl"), program},
      {at(L"h.hta"), program},
      {at(L"d.mstx"), program},  // a type of this PATHEXT
      {at(L"doc.txt\\..\\run.bat"), program},
      {at(L"absent.txt"), missing},
      {at(L"dir.txt"), missing},
      {"doc.txt", "无法打开文件: 不是完整的绝对路径"},
      {"C:doc.txt", "无法打开文件: 不是完整的绝对路径"},
      {at(L"doc.txt") + "::$DATA", "无法打开文件: 路径中含有数据流或设备名"},
      {at(L"doc.txt."), "无法打开文件: 名称以点或空格结尾"},
      {"\\\\.\\" + at(L"doc.txt"), "无法打开文件: 设备路径"},
      {"\\\\localhost\\C$\\x.txt", "无法打开文件: 指向本机的网络路径"},
      {at(L"") + std::string(70000, 'a') + ".txt", "无法打开文件: 路径过长"},
  };
  FakeFacts facts;
  for (const auto& [path, error] : cases) {
    auto r = open_file(facts, path);
    ASSERT_FALSE(r) << path.substr(0, 200);
    EXPECT_EQ(r.error(), error) << path.substr(0, 200);
  }
  EXPECT_TRUE(facts.shell_calls.empty());
  EXPECT_TRUE(facts.starts.empty());
  ASSERT_TRUE(open_file(facts, at(L"doc.txt")));
  EXPECT_EQ(facts.shell_calls.size(), 1u);
}

}  // namespace
}  // namespace marsolin::system_slim
