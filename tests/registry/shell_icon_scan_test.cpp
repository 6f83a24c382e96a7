// The shell-icon scan on Wine's registry: entries made with the Win32
// registry calls under Explorer's real NameSpace keys of the user and of
// both machine views, checked against a table (only this test's CLSIDs are
// asserted: Wine's own entries may be listed too), and the two commands
// through the command table.
#include <windows.h>

#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "core/string_bounds.h"
#include "ipc/dispatcher.h"
#include "platform/case_fold.h"
#include "scanner/registry/residue_scan.h"
#include "scanner/registry/shell_icon_backup.h"
#include "scanner/registry/shell_icon_rules.h"
#include "scanner/registry/shell_icon_scan.h"
#include "scanner/registry/shell_icon_workers.h"
#include "shell_icon_fixture.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/scratch.h"
#include "support/services_app.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using ipc::testing::call;
using ipc::testing::error_of;

const std::wstring k_my_computer = wide(std::string(k_my_computer_namespace));
const std::wstring k_desktop = wide(std::string(k_desktop_namespace));
const std::wstring k_user_classes = wide(std::string(k_classes_clsid));
const std::wstring k_machine_classes = L"SOFTWARE\\Classes\\CLSID";
constexpr const char* k_system_dll = "C:\\windows\\system32\\marsolin-shell-x.dll";

struct Expected {
  std::string clsid;
  ShellEntryKind kind;
  std::string name;
  std::optional<std::string> application;
  std::string hive, view;
  std::optional<std::string> source;
  std::string risk, reason;
  bool locked;
};

class ShellIconScanTest : public ::testing::Test {
 protected:
  ShellIconScanTest() : scratch_(L"shell-icon-scan") {}

  // A This-PC entry of the user with its name; `name` null: no default value.
  platform::RegKey this_pc(HKEY root, const std::string& key_name, const char* name, REGSAM view = 0) {
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    auto key = keys_.make(root, k_my_computer + L"\\" + wide(key_name), view);
    if (name) {
      EXPECT_TRUE(key.write_string(L"", wide(name)));
    }
    return key;
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  }
  void machine_class(const std::string& clsid, const char* server_key, const char* server, const char* name = "") {
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    auto key = keys_.make(HKEY_LOCAL_MACHINE, k_machine_classes + L"\\" + wide(clsid));
    if (*name) {
      EXPECT_TRUE(key.write_string(L"", wide(name)));
    }
    if (server_key) {
      auto sub = keys_.make(HKEY_LOCAL_MACHINE, k_machine_classes + L"\\" + wide(clsid) + L"\\" + wide(server_key));
      EXPECT_TRUE(sub.write_string(L"", wide(server)));
    }
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  }
  // A navigation-pane entry of the user: its Desktop NameSpace key and its
  // class key with the pin as `pin` says.
  platform::RegKey pane(const std::string& clsid, const char* name, const char* pin) {
    keys_.make(HKEY_CURRENT_USER, k_desktop + L"\\" + wide(clsid));
    auto key = keys_.make(HKEY_CURRENT_USER, k_user_classes + L"\\" + wide(clsid));
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    EXPECT_TRUE(key.write_string(L"", wide(name)));
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
    std::string p = pin;
    if (p == "dword 1") {
      EXPECT_TRUE(key.write_dword(wide(std::string(k_pin_value_name)), 1));
    }
    if (p == "dword 0") {
      EXPECT_TRUE(key.write_dword(wide(std::string(k_pin_value_name)), 0));
    }
    if (p == "sz 1") {
      EXPECT_TRUE(key.write_string(wide(std::string(k_pin_value_name)), L"1"));
    }
    return key;
  }
  // A record of the pane's backup with the pin saved; its .reg there or not.
  void pane_backup(const std::string& clsid, bool reg_there) {
    auto folder = shell_icon_backup_dir(scratch_.path());
    fs::create_directories(folder);
    ShellIconTarget target{clsid, "HKCU", "default", ShellEntryKind::navigation_pane};
    auto reg = canonical_backup_path(folder, target);
    if (reg_there) write_text(reg, "\xFF\xFE");
    ShellIconBackup record{target, platform::to_utf8(reg.wstring()), "O:BAG:BAD:(A;;KA;;;BA)", std::nullopt,
                           1u,     "2026-03-01T10:00:00+08:00"};
    write_text(fs::path(reg).replace_extension(L"json"), backup_record_text(record));
  }
  bool exists(HKEY root, const std::wstring& path) {
    return static_cast<bool>(platform::RegKey::open(root, path, KEY_READ));
  }
  std::shared_ptr<ShellIconWorkers> workers() {
    ShellIconPlaces places;
    auto data = scratch_.path();
    places.data_directory = [data]() -> Result<fs::path> { return data; };
    return std::make_shared<ShellIconWorkers>(std::move(places), nullptr);
  }

  test_support::ScratchFolder scratch_;
  MadeKeys keys_;
};

TEST_F(ShellIconScanTest, ListsOtherProgramsEntriesByTheTable) {
  test_support::ScopedVariable windir(L"WINDIR", L"C:\\windows");
  const auto id = [](unsigned n) { return test_clsid(n); };
  std::vector<Expected> expected;
  auto mine = [&](unsigned n, const char* name, std::optional<std::string> app, std::optional<std::string> source,
                  const char* reason) {
    expected.push_back({id(n), ShellEntryKind::my_computer, name, std::move(app), "HKCU", "default", std::move(source),
                        "safe", reason, false});
  };

  // The seven shell entries of Windows, named as a cloud drive: never listed.
  for (const char* clsid : {"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "{450D8FBA-AD25-11D0-98A6-006008059382}",
                            "{F02C1A0D-BE21-4350-88B0-7367288F2C01}", "{645FF040-5081-101B-9F08-00AA002F954E}",
                            "{59031A47-3F72-44A7-89C5-5595FE6B30EE}", "{374DE290-123F-4565-9164-39C4925E467B}",
                            "{B2B4A4D1-2754-4140-A2EB-9A76D9D7CDC6}"}) {
    if (!exists(HKEY_CURRENT_USER, k_my_computer + L"\\" + wide(clsid))) this_pc(HKEY_CURRENT_USER, clsid, "百度网盘");
  }
  // The fixed cloud CLSID belongs to 百度网盘 whatever its name.
  const std::string baidu = "{679F137C-3162-45DA-BE3C-2F9C3D093F64}";
  bool baidu_made = !exists(HKEY_CURRENT_USER, k_my_computer + L"\\" + wide(baidu));
  if (baidu_made) {
    this_pc(HKEY_CURRENT_USER, baidu, "Some Name");
    expected.push_back({baidu, ShellEntryKind::my_computer, "Some Name", "百度网盘", "HKCU", "default", std::nullopt,
                        "safe", k_reason_safe_no_path, false});
  }
  // A server in the system folder: Windows' own unless a known name claims it.
  this_pc(HKEY_CURRENT_USER, id(101), "Sys Thing");
  machine_class(id(101), "InProcServer32", k_system_dll);
  this_pc(HKEY_CURRENT_USER, id(102), "百度网盘 同步");
  machine_class(id(102), "InProcServer32", k_system_dll);
  mine(102, "百度网盘 同步", "百度网盘", k_system_dll, k_reason_safe);
  // LocalServer32 only.
  this_pc(HKEY_CURRENT_USER, id(103), "Quark Drive");
  machine_class(id(103), "LocalServer32", "\"C:\\Program Files\\Quark\\quark.exe\" -shell");
  mine(103, "Quark Drive", "夸克网盘", "\"C:\\Program Files\\Quark\\quark.exe\" -shell", k_reason_safe);
  // No class key.
  this_pc(HKEY_CURRENT_USER, id(104), "beta cloud");
  mine(104, "beta cloud", "beta cloud", std::nullopt, k_reason_safe_no_path);
  // A key name in lower case comes back canonical.
  this_pc(HKEY_CURRENT_USER, platform::ascii_lower(id(105)), "Gamma Files");
  mine(105, "Gamma Files", "Gamma Files", std::nullopt, k_reason_safe_no_path);
  // No usable name of the node: the class key's.
  this_pc(HKEY_CURRENT_USER, id(106), "  ");
  machine_class(id(106), nullptr, "", "Alpha Class Name");
  mine(106, "Alpha Class Name", "Alpha Class Name", std::nullopt, k_reason_safe_no_path);
  // No application: unknown, not listed; the same with the lock: listed as locked.
  this_pc(HKEY_CURRENT_USER, id(107), "CLSID_Nothing");
  auto locked = this_pc(HKEY_CURRENT_USER, id(108), "CLSID_Locked");
  add_lock(locked.get());
  expected.push_back({id(108), ShellEntryKind::my_computer, "CLSID_Locked", std::nullopt, "HKCU", "default",
                      std::nullopt, "locked", k_reason_locked, true});
  // Names that are no CLSID.
  this_pc(HKEY_CURRENT_USER, "Foo", "Baidu Foo");
  this_pc(HKEY_CURRENT_USER, id(109).substr(1, 36), "Baidu Braceless");

  // One CLSID in both machine views: two entries.
  this_pc(HKEY_LOCAL_MACHINE, id(110), "WPS 云盘", KEY_WOW64_64KEY);
  this_pc(HKEY_LOCAL_MACHINE, id(110), "WPS 云盘", KEY_WOW64_32KEY);
  for (const char* view : {"64", "32"}) {
    expected.push_back({id(110), ShellEntryKind::my_computer, "WPS 云盘", "WPS", "HKLM", view, std::nullopt, "safe",
                        k_reason_safe_no_path, false});
  }

  // Navigation pane: pinned, unpinned with and without a backup, other pins.
  pane(id(120), "Alpha Drive", "dword 1");
  pane(id(121), "Delta Drive", "dword 0");
  pane_backup(id(121), true);
  pane(id(122), "Epsilon Drive", "dword 0");
  pane(id(123), "Zeta Drive", "sz 1");
  pane(id(124), "Eta Drive", "none");
  pane(id(125), "Iota Drive", "dword 0");
  pane_backup(id(125), false);
  pane(id(126), "Theta Drive", "dword 1");
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  EXPECT_TRUE(keys_.make(HKEY_CURRENT_USER, k_user_classes + L"\\" + wide(id(126)) + L"\\InProcServer32")
                  .write_string(L"", wide(k_system_dll)));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  auto pane_entry = [&](unsigned n, const char* name, bool pinned) {
    expected.push_back({id(n), ShellEntryKind::navigation_pane, name, name, "HKCU", "default", std::nullopt,
                        pinned ? "safe" : "locked", pinned ? k_reason_nav_safe : k_reason_nav_locked, !pinned});
  };
  pane_entry(120, "Alpha Drive", true);
  pane_entry(121, "Delta Drive", false);

  auto scanned = workers()->scan_shell_icon_entries();
  ASSERT_TRUE(scanned) << scanned.error();
  std::vector<ShellIconEntry> seeded;
  for (const auto& e : *scanned) {
    EXPECT_FALSE(e.is_system_protected);
    EXPECT_TRUE(e.risk_level == "safe" || e.risk_level == "locked") << e.risk_level;
    if (e.clsid.starts_with("{5A5A") || (baidu_made && e.clsid == baidu) || is_protected_shell_clsid(e.clsid)) {
      seeded.push_back(e);
    }
  }
  // Ordered by lower-cased name; equal names in no defined order.
  for (std::size_t i = 1; i < scanned->size(); ++i) {
    EXPECT_LE(platform::lower_full((*scanned)[i - 1].name), platform::lower_full((*scanned)[i].name));
  }
  auto key = [](const std::string& name, const std::string& view) { return platform::lower_full(name) + "|" + view; };
  std::stable_sort(seeded.begin(), seeded.end(), [&](const auto& a, const auto& b) {
    return key(a.name, a.registry_view) < key(b.name, b.registry_view);
  });
  std::stable_sort(expected.begin(), expected.end(),
                   [&](const auto& a, const auto& b) { return key(a.name, a.view) < key(b.name, b.view); });
  ASSERT_EQ(seeded.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& e = seeded[i];
    const auto& x = expected[i];
    SCOPED_TRACE(x.name + " " + x.view);
    EXPECT_EQ(e.clsid, x.clsid);
    EXPECT_EQ(e.entry_kind, x.kind);
    EXPECT_EQ(e.name, x.name);
    EXPECT_EQ(e.application_name, x.application);
    EXPECT_EQ(e.hive, x.hive);
    EXPECT_EQ(e.registry_view, x.view);
    EXPECT_EQ(e.source_path, x.source);
    EXPECT_EQ(e.risk_level, x.risk);
    EXPECT_EQ(e.risk_reason, x.reason);
    EXPECT_EQ(e.is_locked, x.locked);
    EXPECT_EQ(e.reg_path, x.hive + "\\" + std::string(entry_base_path(x.kind)) + "\\" + x.clsid);
  }
}

TEST_F(ShellIconScanTest, InspectionFailsOnlyWithoutTheEntryKey) {
  auto ns = platform::RegKey::open(HKEY_CURRENT_USER, k_my_computer, KEY_READ);
  if (!ns) ns = platform::RegKey(keys_.make(HKEY_CURRENT_USER, k_my_computer));
  auto missing = inspect_my_computer_entry(ns->get(), test_clsid(130), "HKCU", "default", 0, process_environment());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("打开外壳图标节点失败 " + test_clsid(130) + ": ")) << missing.error();
  // A protected CLSID with the lock stays protected, and says it is locked.
  const std::string shell = "{59031A47-3F72-44A7-89C5-5595FE6B30EE}";
  if (exists(HKEY_CURRENT_USER, k_my_computer + L"\\" + wide(shell))) GTEST_SKIP() << "the prefix has it already";
  add_lock(this_pc(HKEY_CURRENT_USER, shell, "Netdisk").get());
  auto entry = inspect_my_computer_entry(ns->get(), shell, "HKCU", "default", 0, process_environment());
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->risk_level, "protected");
  EXPECT_EQ(entry->risk_reason, k_reason_protected);
  EXPECT_TRUE(entry->is_system_protected);
  EXPECT_TRUE(entry->is_locked);
}

TEST_F(ShellIconScanTest, CommandsThroughTheTable) {
  marsolin::testing::AppFixture fixture(marsolin::testing::Distribution::portable_manifest, "shell-icon-commands");
  test_support::FakeFacts facts;
  auto services = test_support::services_with(facts);
  services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture.data(), [](data_dir::DataDirectory*) {});
  ShellIconPlaces places;
  places.data_directory = [&fixture]() -> Result<fs::path> { return fixture.data().current(); };
  services.shell_workers = std::make_shared<ShellIconWorkers>(std::move(places), nullptr);
  auto app = std::make_shared<test_support::ServicesApp>(std::move(services));
  this_pc(HKEY_CURRENT_USER, test_clsid(140), "Cloud 115");

  auto scanned = call(ipc::command_table(), "scan_shell_icons", Json::object(), app);
  ASSERT_TRUE(scanned.reply && scanned.reply->ok) << error_of(scanned);
  ASSERT_TRUE(scanned.reply->value.is_array());
  Json found;
  for (const auto& e : scanned.reply->value) {
    if (e["clsid"] == test_clsid(140)) found = e;
  }
  Json expected = {{"entryKind", "myComputer"},
                   {"clsid", test_clsid(140)},
                   {"name", "Cloud 115"},
                   {"applicationName", "115"},
                   {"regPath", "HKCU\\" + std::string(k_my_computer_namespace) + "\\" + test_clsid(140)},
                   {"hive", "HKCU"},
                   {"registryView", "default"},
                   {"sourcePath", nullptr},
                   {"riskLevel", "safe"},
                   {"riskReason", k_reason_safe_no_path},
                   {"isSystemProtected", false},
                   {"isLocked", false}};
  EXPECT_EQ(found.dump(), expected.dump());

  auto folder = fixture.data().current() / L"reg_backups" / L"shell_icons";
  ASSERT_FALSE(fs::exists(folder));
  auto opened = call(ipc::command_table(), "open_shell_icon_backup_dir", Json::object(), app);
  ASSERT_TRUE(opened.reply && opened.reply->ok) << error_of(opened);
  EXPECT_TRUE(opened.reply->value.is_null());
  EXPECT_TRUE(fs::is_directory(folder));
  ASSERT_EQ(facts.starts.size(), 1u);
  EXPECT_EQ(platform::ascii_lower(facts.starts[0].program.filename().wstring()), L"explorer.exe");
  EXPECT_TRUE(facts.starts[0].program.is_absolute());
  EXPECT_EQ(facts.starts[0].flags, 0u);
  EXPECT_NE(facts.starts[0].command_line.find(folder.wstring()), std::wstring::npos);

  facts.start_outcome = err("拒绝访问。 (os error 5)");
  EXPECT_EQ(error_of(call(ipc::command_table(), "open_shell_icon_backup_dir", Json::object(), app)),
            "打开备份目录失败: 拒绝访问。 (os error 5)");
}

}  // namespace
}  // namespace marsolin::registry
