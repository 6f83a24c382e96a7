// The move check over registrations imported with Wine's reg.exe into both
// HKLM views and HKCU, program folders of sparse files on drive C, and a
// dummy program run from drive C.
#include "scanner/leftovers/move_check.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "common.h"
#include "installed_apps/reg_fixture.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/stand_in.h"
#include "../ipc/call.h"
#include "support/fake_facts.h"

namespace marsolin::scanner::leftovers {
namespace {

namespace fs = std::filesystem;
using marsolin::testing::RegFile;
using marsolin::testing::test_id;

std::wstring w(std::string_view s) { return platform::to_wide(s); }
using testing::text;
std::wstring in(const wchar_t* root, const wchar_t* location, std::string_view id) {
  return std::wstring(root) + L"\\" + location + L"\\" + w(test_id(id));
}
constexpr const wchar_t* HKLM = L"HKEY_LOCAL_MACHINE";
constexpr const wchar_t* HKCU = L"HKEY_CURRENT_USER";

// A program started from a folder of drive C, ended by its handle.
class Dummy {
 public:
  explicit Dummy(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    fs::copy_file(test_support::stand_in_program(), exe, fs::copy_options::overwrite_existing);
    marsolin::testing::write_text(fs::path(exe).replace_extension(L".stand-in"), "sleep 120000\n");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring line = L"\"" + exe.native() + L"\"";
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          exe.parent_path().c_str(), &si, &pi_)) {
      ADD_FAILURE() << "cannot start " << exe.string() << ": " << ::GetLastError();
    }
    ::CloseHandle(pi_.hThread);
  }
  ~Dummy() {
    if (!pi_.hProcess) return;
    ::TerminateProcess(pi_.hProcess, 0);
    ::WaitForSingleObject(pi_.hProcess, 10000);
    ::CloseHandle(pi_.hProcess);
  }
  Dummy(const Dummy&) = delete;
  Dummy& operator=(const Dummy&) = delete;

 private:
  PROCESS_INFORMATION pi_{};
};

class MoveCheck : public ::testing::Test {
 protected:
  void TearDown() override { marsolin::testing::remove_test_keys(); }

  // This test's rows by name (every name carries the test's marker).
  std::map<std::string, installed_apps::MigratableApp> own_rows(const std::vector<installed_apps::MigratableApp>& all) {
    std::map<std::string, installed_apps::MigratableApp> out;
    for (const auto& a : all) {
      if (a.name.find(marker) == std::string::npos) continue;
      EXPECT_FALSE(out.count(a.name)) << "listed twice: " << a.name;
      out[a.name] = a;
    }
    return out;
  }
  std::string marker = test_id("");
  // Removed by the host, links as links.
  testing::RootFixtures fixtures;
  fs::path scratch = fixtures.add(L"C:\\marsolin-tests\\move-check-" + std::to_wstring(::GetCurrentProcessId()));
};

std::wstring name_of(const std::string& marker, const char* tag) { return w(marker + tag); }

TEST_F(MoveCheck, TheRegistrationsTable) {
  const fs::path root = scratch;
  const std::wstring r = root.native();
  ASSERT_TRUE(text(root).starts_with("C:\\"));
  test_support::make_sized_file(root / L"Exact" / L"a.bin", 52'428'700);
  test_support::make_sized_file(root / L"Exact" / L"sub" / L"b.bin", 100);
  test_support::make_sized_file(root / L"OneShort" / L"a.bin", 52'428'799);
  test_support::make_sized_file(root / L"Bigger" / L"a.bin", 60'000'000);
  test_support::make_sized_file(root / L"Google" / L"Chrome" / L"chrome.bin", 52'428'800);
  test_support::make_sized_file(root / L"Outside" / L"a.bin", 52'428'800);
  marsolin::testing::make_dir_link(root / L"Outside", root / L"Moved");
  // A link inside counts nothing: the folder stays one byte short.
  test_support::make_sized_file(root / L"LinkInside" / L"a.bin", 52'428'799);
  marsolin::testing::make_dir_link(root / L"Outside", root / L"LinkInside" / L"more");
  // "C:\Program Files" itself made large enough by a file of this test.
  const fs::path pf_fill = fixtures.add(fs::path(L"C:\\Program Files") / (w(marker) + L"fill"));
  test_support::make_sized_file(pf_fill / L"fill.bin", 52'428'800);

  const auto* L = marsolin::testing::k_hklm_uninstall;
  const auto* WOW = marsolin::testing::k_wow_uninstall;
  RegFile reg;
  auto add = [&](const wchar_t* hive, const wchar_t* where, const char* tag, const std::wstring& location,
                 const std::wstring& publisher = L"Nobody Ltd") -> RegFile& {
    reg.key(in(hive, where, tag)).text(L"DisplayName", name_of(marker, tag)).text(L"InstallLocation", location);
    if (!publisher.empty()) reg.text(L"Publisher", publisher);
    return reg;
  };
  add(HKLM, L, "exact", r + L"\\Exact");
  add(HKLM, L, "backslashes", r + L"\\Exact\\\\\\", L"  Padded Ltd  ");
  add(HKLM, L, "one-short", r + L"\\OneShort");
  add(HKCU, L, "bigger", r + L"\\Bigger", L"");
  add(HKLM, L, "drive-d", L"D:\\Exact");
  add(HKLM, L, "windows", L"C:\\Windows\\System32");
  add(HKLM, L, "windows-old", L"C:\\WINDOWS.OLD\\App");
  add(HKLM, L, "empty-location", L"");
  add(HKLM, L, "system", r + L"\\Exact").dword(L"SystemComponent", 1);
  add(HKLM, L, "system-zero", r + L"\\Exact").dword(L"SystemComponent", 0);
  add(HKLM, L, "parent", r + L"\\Exact").text(L"ParentKeyName", L"Other");
  add(HKLM, L, "intel", r + L"\\Exact", L"Intel Corporation");
  add(HKLM, L, "elan", r + L"\\Exact", L"Elantra Soft");
  reg.key(in(HKLM, L, "runtime"))
      .text(L"DisplayName", name_of(marker, "Microsoft Visual C++ 2015 Redistributable"))
      .text(L"InstallLocation", r + L"\\Exact")
      .text(L"Publisher", L"Nobody Ltd");
  add(HKLM, L, "program-files", L"C:\\Program Files");
  add(HKLM, L, "program-files-ms", L"C:\\Program Files", L"Microsoft Corporation");
  add(HKLM, L, "chrome", r + L"\\Google\\Chrome");
  add(HKLM, L, "junction", r + L"\\Moved");
  add(HKLM, L, "link-inside", r + L"\\LinkInside");
  // One program in both views, the location's letter case differing.
  add(HKLM, L, "twin", r + L"\\Bigger", L"Sixty-four");
  reg.key(in(HKLM, WOW, "twin"))
      .text(L"DisplayName", name_of(marker, "TWIN"))
      .text(L"InstallLocation", platform::to_wide(platform::lower_full(text(root / L"BIGGER"))))
      .text(L"Publisher", L"Thirty-two");
  ASSERT_EQ(reg.import(scratch / L"fixture.reg"), 0);

  auto all = scan_migratable_apps();
  auto rows = own_rows(all);
  auto expect = [&](const char* tag, std::optional<std::string> reason) {
    auto it = rows.find(marker + tag);
    if (it == rows.end()) return ADD_FAILURE() << "not listed: " << tag;
    EXPECT_EQ(it->second.blocked_reason, reason) << tag;
    EXPECT_EQ(it->second.movable, !reason) << tag;
  };
  expect("exact", std::nullopt);
  expect("backslashes", std::nullopt);
  expect("bigger", std::nullopt);
  expect("system-zero", std::nullopt);
  expect("intel", "这是系统组件或硬件驱动，搬走会导致对应功能失效");
  expect("elan", "这是系统组件或硬件驱动，搬走会导致对应功能失效");
  expect("Microsoft Visual C++ 2015 Redistributable", "这是运行库或编解码器，被其他软件依赖，不适合单独搬");
  expect("program-files", "这是程序目录本身，不能搬");
  expect("program-files-ms", "这是系统组件或硬件驱动，搬走会导致对应功能失效");
  expect("chrome", "Chrome 的更新服务会替换掉搬迁链接，且扩展签名会失效");
  expect("twin", std::nullopt);
  for (const char* gone : {"one-short", "drive-d", "windows", "windows-old", "empty-location", "system", "parent",
                           "junction", "link-inside", "TWIN"}) {
    EXPECT_FALSE(rows.count(marker + gone)) << gone << " should not be listed";
  }
  EXPECT_EQ(rows[marker + "backslashes"].location, text(root / L"Exact"));
  EXPECT_EQ(rows[marker + "backslashes"].publisher, "Padded Ltd");
  EXPECT_EQ(rows[marker + "exact"].size, 52'428'800u);
  EXPECT_EQ(rows[marker + "bigger"].publisher, "");
  EXPECT_EQ(rows[marker + "twin"].publisher, "Sixty-four");
  EXPECT_EQ(rows[marker + "twin"].location, text(root / L"Bigger"));
  // Largest first, and only folders of 50 MiB or more: so none of the
  // prefix's own registrations. Other tests register programs of their own
  // at the same time, so no row is asked to be this test's.
  for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_GE(all[i].size, all[i + 1].size);
  for (const auto& a : all) {
    EXPECT_GE(a.size, 52'428'800u) << "listed: " << a.name;
    EXPECT_TRUE(platform::lower_full(a.location).starts_with("c:\\")) << "listed: " << a.name << " at " << a.location;
  }
  testing::write_answer("migratable.json", Json(all));
}

TEST_F(MoveCheck, ARunningProgramBlocksItsFolderAndEveryFolderItsPathBeginsWith) {
  const fs::path app = fixtures.add(fs::path(L"C:\\") / (w(marker) + L"App"));
  const fs::path apple = fixtures.add(fs::path(L"C:\\") / (w(marker) + L"Apple"));
  test_support::make_sized_file(app / L"a.bin", 52'428'800);
  RegFile reg;
  reg.key(in(HKCU, marsolin::testing::k_hklm_uninstall, "app"))
      .text(L"DisplayName", name_of(marker, "app"))
      .text(L"InstallLocation", app.native());
  ASSERT_TRUE(platform::make_dirs(scratch));
  ASSERT_EQ(reg.import(scratch / L"app.reg"), 0);
  auto state = [&] {
    auto rows = own_rows(scan_migratable_apps());
    auto it = rows.find(marker + "app");
    return it == rows.end() ? std::optional<std::string>("not listed") : it->second.blocked_reason;
  };
  const std::optional<std::string> running = "这个软件正在运行，先退出再搬";
  EXPECT_EQ(state(), std::nullopt);
  // The command answers the same list through the dispatcher.
  test_support::FakeFacts facts;
  auto answer = ipc::testing::call(ipc::command_table(), "scan_installed_apps_cmd", Json::object(),
                                   test_support::app_with(facts));
  ASSERT_TRUE(answer.reply && answer.reply->ok) << ipc::testing::error_of(answer);
  bool listed = false;
  for (const auto& row : answer.reply->value) {
    if (row["name"] != marker + "app") continue;
    listed = true;
    EXPECT_EQ(row["location"], text(app));
    EXPECT_EQ(row["size"], 52'428'800u);
    EXPECT_EQ(row["movable"], true);
    EXPECT_TRUE(row["blocked_reason"].is_null());
  }
  EXPECT_TRUE(listed);
  for (const fs::path& folder : {app, apple}) {
    SCOPED_TRACE(text(folder));
    {
      Dummy dummy(folder / L"run.exe");
      EXPECT_EQ(state(), running);
    }
    EXPECT_EQ(state(), std::nullopt);
  }
}

TEST(MoveBlockReason, FirstMatchWins) {
  auto never_runs = [](std::string_view) { return false; };
  auto runs = [](std::string_view) { return true; };
  EXPECT_EQ(move_block_reason("Office", R"(C:\Program Files\Microsoft Office\root)", "Microsoft", runs),
            "Office 的自我修复会在启动时重建自己的目录，把搬迁链接覆盖掉，导致打不开文档");
  EXPECT_EQ(move_block_reason("Tool", R"(C:\Tools\Tool)", "AMD", runs),
            "这是系统组件或硬件驱动，搬走会导致对应功能失效");
  EXPECT_EQ(move_block_reason("UXP Plugin", R"(C:\Tools\Tool)", "X", runs),
            "这是运行库或编解码器，被其他软件依赖，不适合单独搬");
  EXPECT_EQ(move_block_reason("UXP", R"(C:\Tools\Tool)", "X", runs), "这个软件正在运行，先退出再搬");
  EXPECT_EQ(move_block_reason("Tool", R"(C:\PROGRAM FILES (X86))", "X", runs), "这是程序目录本身，不能搬");
  EXPECT_EQ(move_block_reason("Tool", R"(C:\Tools\Tool)", "X", never_runs), std::nullopt);
  std::string seen;
  (void)move_block_reason("Tool", R"(C:\Tools\ÄTool)", "X", [&](std::string_view l) {
    seen = l;
    return false;
  });
  EXPECT_EQ(seen, "c:\\tools\\ätool");
}

}  // namespace
}  // namespace marsolin::scanner::leftovers
