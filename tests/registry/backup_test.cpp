// Backups of associations under HKCR\Applications, copied by the program
// itself, and their deletion, with Wine's reg tool as the oracle: what reg
// import restores from a backup must export byte for byte as the key did
// before.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <future>

#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "ipc/dispatcher.h"
#include "reg_fixture.h"
#include "scanner/registry/residue_backup.h"
#include "platform/own_folders.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/services_app.h"
#include "support/stand_in.h"
#include "support/test_admin_home.h"

namespace marsolin::registry {
namespace {

using namespace testing;
using ipc::testing::call;
using ipc::testing::error_of;

std::wstring hkcr_path(const std::wstring& name) { return L"HKCR\\Applications\\" + name; }

RegistryEntry entry_for(const std::wstring& name) {
  auto n = platform::to_utf8(name);
  return RegistryEntry{"HKEY_CLASSES_ROOT\\Applications\\" + n, n, "D:\\Gone\\" + n,
                       "关联的可执行文件不存在: D:\\Gone\\" + n};
}

// A key with every value type, a default value and sub-keys.
void add_rich_key(const std::wstring& key) {
  reg_ok({L"add", key, L"/ve", L"/d", L"默认 — 值", L"/f"});
  reg_ok({L"add", key, L"/v", L"文本", L"/t", L"REG_SZ", L"/d", L"C:\\旧\\a \"b\".exe", L"/f"});
  reg_ok({L"add", key, L"/v", L"expand", L"/t", L"REG_EXPAND_SZ", L"/d", L"%ProgramFiles%\\x", L"/f"});
  reg_ok({L"add", key, L"/v", L"multi", L"/t", L"REG_MULTI_SZ", L"/d", L"一\\0two\\0三", L"/f"});
  reg_ok({L"add", key, L"/v", L"dword", L"/t", L"REG_DWORD", L"/d", L"305419896", L"/f"});
  reg_ok({L"add", key, L"/v", L"qword", L"/t", L"REG_QWORD", L"/d", L"0x123456789", L"/f"});
  reg_ok({L"add", key, L"/v", L"binary", L"/t", L"REG_BINARY", L"/d", L"00ff10e6b58b", L"/f"});
  reg_ok({L"add", key, L"/v", L"none", L"/t", L"REG_NONE", L"/f"});
  reg_ok({L"add", key + L"\\shell\\open\\command", L"/ve", L"/d", L"\"D:\\旧程序\\测试.exe\" \"%1\"", L"/f"});
  reg_ok({L"add", key + L"\\子键\\深", L"/v", L"x", L"/t", L"REG_SZ", L"/d", L"", L"/f"});
}

void add_rich_association(const std::wstring& name) { add_rich_key(hkcr_path(name)); }

void add_plain_association(const std::wstring& name) {
  reg_ok({L"add", hkcr_path(name) + L"\\shell\\open\\command", L"/ve", L"/d", L"D:\\Gone\\" + name, L"/f"});
}

// The association's key in one hive's classes, as reg names it.
std::wstring hive_path(const wchar_t* hive, const std::wstring& name) {
  return std::wstring(hive) + L"\\Software\\Classes\\Applications\\" + name;
}

std::string export_key_bytes(const std::wstring& key, const std::filesystem::path& file) {
  reg_ok({L"export", key, file.wstring(), L"/y"});
  auto bytes = platform::read_file(file);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

std::string export_bytes(const std::wstring& name, const std::filesystem::path& file) {
  return export_key_bytes(hkcr_path(name), file);
}

class RegistryBackupTest : public ::testing::Test {
 protected:
  RegistryBackupTest() : scratch_(L"registry-backup") {
    remove_stale_associations();
    services_ = test_support::services_with(facts_);
    auto documents = scratch_ / L"Documents";
    services_.documents_folder = [documents]() -> Result<std::filesystem::path> { return documents; };
    app_ = std::make_shared<test_support::ServicesApp>(services_);
  }
  ~RegistryBackupTest() override {
    for (const auto& name : made_) remove_association(name);
    // Elevated, the command holds the folder: it goes with the scratch folder.
    platform::let_go_own_folder(backup_folder());
  }
  // Readable again first: a test that stopped early may leave a key denied.
  static void remove_association(const std::wstring& name) {
    const std::pair<HKEY, std::wstring> places[] = {{HKEY_CLASSES_ROOT, L"Applications\\" + name},
                                                    {HKEY_CURRENT_USER, classes_key(name)},
                                                    {HKEY_LOCAL_MACHINE, classes_key(name)}};
    for (const auto& [root, subkey] : places) {
      PSECURITY_DESCRIPTOR sd = nullptr;
      if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr)) {
        if (auto key = platform::RegKey::open(root, subkey, WRITE_DAC)) {
          ::RegSetKeySecurity(key->get(), DACL_SECURITY_INFORMATION, sd);
        }
        ::LocalFree(sd);
      }
      (void)platform::delete_key_tree(root, subkey);
    }
  }
  static std::wstring classes_key(const std::wstring& name) { return L"Software\\Classes\\Applications\\" + name; }
  // Keys an earlier run of this test left behind when it stopped early.
  static void remove_stale_associations() {
    auto parent = platform::RegKey::open(HKEY_CLASSES_ROOT, L"Applications", KEY_READ);
    auto names = parent ? parent->subkey_names() : Result<std::vector<std::wstring>>(err("none"));
    if (!names) return;
    auto own = association_name(L"");
    for (const auto& name : *names) {
      if (name.starts_with(L"marsolin-") && !name.starts_with(own.substr(0, own.size() - 4))) remove_association(name);
    }
  }
  std::wstring make(const std::wstring& stem, bool rich = false) {
    auto name = association_name(stem);
    made_.push_back(name);
    rich ? add_rich_association(name) : add_plain_association(name);
    return name;
  }
  std::filesystem::path backup_folder() const { return scratch_ / L"Documents" / L"Corvalde" / L"RegistryBackups"; }
  BackupContext context(platform::LocalTime at) const {
    BackupContext c;
    c.now = [at] { return at; };
    return c;
  }
  // The lines of a .reg file from its first key line on, as a backup holds them.
  static std::vector<std::string> body_lines(const std::filesystem::path& file) {
    auto lines = reg_file_lines(file);
    auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("["); });
    return std::vector<std::string>(first, lines.end());
  }

  test_support::ScratchFolder scratch_;
  test_support::FakeFacts facts_;
  ipc::Services services_;
  std::shared_ptr<ipc::AppHandle> app_;
  std::vector<std::wstring> made_;
};

TEST_F(RegistryBackupTest, RoundTripThroughRegImport) {
  std::vector<std::wstring> names = {make(L"测试", true), make(L"Ünïcödé-𝄞", true), make(L"plain")};
  std::vector<std::string> oracle;
  for (std::size_t i = 0; i < names.size(); ++i) {
    oracle.push_back(export_bytes(names[i], scratch_ / (L"oracle" + std::to_wstring(i) + L".reg")));
    ASSERT_GT(oracle.back().size(), 10u);
  }
  Json entries = Json::array();
  for (const auto& n : names) entries.push_back(entry_for(n));
  auto answer = call(ipc::command_table(), "delete_registry_entries", {{"entries", entries}}, app_);
  ASSERT_TRUE(answer.reply && answer.reply->ok) << error_of(answer);
  EXPECT_EQ(answer.reply->value["deleted_count"], 3) << answer.reply->value.dump();
  EXPECT_TRUE(answer.reply->value["failed_entries"].empty());
  for (const auto& n : names) EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"Applications\\" + n));

  auto backup = platform::to_wide(answer.reply->value["backup_path"].get<std::string>());
  EXPECT_EQ(std::filesystem::path(backup).parent_path(), backup_folder());
  reg_ok({L"import", backup});
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(export_bytes(names[i], scratch_ / (L"again" + std::to_wstring(i) + L".reg")), oracle[i])
        << platform::to_utf8(names[i]);
  }
}

// Elevated with no trusted admin-only home: every copy, the user's own
// association, a machine one, and HKCU when another account's password
// elevated the program, is read and written into the backup by the program
// itself (the reg it would start fails every call), and reg import of that
// file gives back every value with its type and bytes.
TEST_F(RegistryBackupTest, ElevatedNoCopyNeedsTheHome) {
  test_support::StandInTools tools(L"registry-elevated");
  tools.install(L"reg.exe", "record calls.jsonl\nexit 1\n");
  facts_.elevated = true;
  services_.admin_home = std::make_shared<test_support::RefusedAdminHome>(scratch_.path());
  services_.tools = std::shared_ptr<const platform::ToolLookup>(std::shared_ptr<void>(), &tools.lookup());
  app_ = std::make_shared<test_support::ServicesApp>(services_);
  struct Case {
    const char* what;
    const wchar_t* hive;
    std::optional<bool> desktop_user;
  };
  const Case cases[] = {
      {"the user's own", L"HKCU", true},
      {"a machine copy", L"HKLM", true},
      {"HKCU of another account", L"HKCU", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    facts_.desktop_user = c.desktop_user;
    HKEY root = std::wstring(c.hive) == L"HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    auto name = association_name(L"本人-" + std::to_wstring(n++));
    made_.push_back(name);
    auto key = classes_key(name);
    add_rich_key(hive_path(c.hive, name));
    reg_ok({L"add", hive_path(c.hive, name) + L"\\shell\\open\\command", L"/ve", L"/d", L"D:\\Gone\\" + name, L"/f"});
    if (root == HKEY_CURRENT_USER) add_odd_values(key + L"\\子键");
    auto before = tree_text(root, key);
    auto oracle = export_key_bytes(hive_path(c.hive, name), scratch_ / L"before.reg");

    auto answer =
        call(ipc::command_table(), "delete_registry_entries", {{"entries", Json::array({entry_for(name)})}}, app_);
    ASSERT_TRUE(answer.reply && answer.reply->ok) << error_of(answer);
    EXPECT_EQ(answer.reply->value["deleted_count"], 1) << answer.reply->value.dump();
    EXPECT_FALSE(key_exists(root, key));
    auto backup = platform::to_wide(answer.reply->value["backup_path"].get<std::string>());
    EXPECT_EQ(std::filesystem::path(backup).parent_path(), backup_folder());
    reg_ok({L"import", backup});
    EXPECT_EQ(tree_text(root, key), before);
    EXPECT_EQ(export_key_bytes(hive_path(c.hive, name), scratch_ / L"after.reg"), oracle);
  }
  EXPECT_FALSE(platform::path_exists(tools.file(L"calls.jsonl"))) << "no tool ran";
}

// Elevated, the backups' folder under the user's Documents is held before
// anything is written: a link on its way (a user may plant one) refuses the
// backup, nothing is written where it leads, and the key stays.
TEST_F(RegistryBackupTest, ElevatedALinkToTheBackupFolderIsRefused) {
  facts_.elevated = true;
  app_ = std::make_shared<test_support::ServicesApp>(services_);
  marsolin::testing::FixtureDir elsewhere("registry-backup-elsewhere");
  ASSERT_TRUE(platform::make_dirs(scratch_ / L"Documents"));
  marsolin::testing::make_dir_link(elsewhere.path(), scratch_ / L"Documents" / L"Corvalde");
  auto name = make(L"link");
  auto answer =
      call(ipc::command_table(), "delete_registry_entries", {{"entries", Json::array({entry_for(name)})}}, app_);
  auto refusal = error_of(answer);
  EXPECT_TRUE(refusal.starts_with("创建备份失败: 无法锁定程序文件夹 ")) << refusal;
  EXPECT_NE(refusal.find("已拒绝在此写入"), std::string::npos) << refusal;
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L"Applications\\" + name));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / L"RegistryBackups")) << "written through the link";
  auto opened = call(ipc::command_table(), "open_registry_backup_dir", Json::object(), app_);
  EXPECT_TRUE(error_of(opened).starts_with("创建备份目录失败: 无法锁定程序文件夹 ")) << error_of(opened);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / L"RegistryBackups")) << "made through the link";
  marsolin::testing::run_host_program("/bin/rm",
                                      {marsolin::testing::unix_path_of(scratch_ / L"Documents" / L"Corvalde")});
}

// The page's entries are input: one whose program is still there, or that
// names another key than its association's, is no residue and stays.
TEST_F(RegistryBackupTest, OnlyWhatTheScanWouldListIsDeleted) {
  auto gone = make(L"gone");
  auto present = association_name(L"present");
  made_.push_back(present);
  const auto program = scratch_ / L"bin" / L"present.exe";
  marsolin::testing::write_text(program, "a program");
  reg_ok({L"add", hkcr_path(present) + L"\\shell\\open\\command", L"/ve", L"/d",
          L"\"" + program.native() + L"\" \"%1\"", L"/f"});
  auto elsewhere = make(L"elsewhere");
  auto forged = entry_for(elsewhere);
  forged.path = "HKEY_CLASSES_ROOT\\Applications\\" + platform::to_utf8(present);
  Json entries = Json::array({entry_for(gone), entry_for(present), forged});
  auto answer = call(ipc::command_table(), "delete_registry_entries", {{"entries", entries}}, app_);
  ASSERT_TRUE(answer.reply && answer.reply->ok) << error_of(answer);
  const Json& v = answer.reply->value;
  EXPECT_EQ(v["deleted_count"], 1) << v.dump();
  const std::string not_residue = "这个条目不是注册表残留，未删除: ";
  EXPECT_EQ(v["failed_entries"], Json::array({entry_for(present).path, forged.path})) << v.dump();
  EXPECT_EQ(v["errors"], Json::array({not_residue + entry_for(present).path, not_residue + forged.path})) << v.dump();
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"Applications\\" + gone));
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L"Applications\\" + present));
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L"Applications\\" + elsewhere));
  EXPECT_EQ(marsolin::testing::read_text(program), "a program");

  // Nothing left to delete: no backup is written at all.
  auto none = call(ipc::command_table(), "delete_registry_entries", {{"entries", {entry_for(present)}}}, app_);
  ASSERT_TRUE(none.reply && none.reply->ok) << error_of(none);
  EXPECT_EQ(none.reply->value["deleted_count"], 0);
  EXPECT_EQ(none.reply->value["backup_path"], "");
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L"Applications\\" + present));
}

TEST_F(RegistryBackupTest, FileHoldsHeaderBlocksAndFallbacks) {
  auto kept = make(L"kept");
  auto missing = association_name(L"missing");
  auto denied = make(L"denied");
  // Nobody may read the key: its export fails while it is still there.
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;KR;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                     &sd, nullptr));
  {
    auto key = platform::RegKey::open(HKEY_CLASSES_ROOT, L"Applications\\" + denied, WRITE_DAC);
    ASSERT_TRUE(key);
    ASSERT_EQ(::RegSetKeySecurity(key->get(), DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
  }
  ::LocalFree(sd);
  // reg's own export of the key where it stands (the machine's classes here).
  (void)export_key_bytes(hive_path(L"HKLM", kept), scratch_ / L"kept.reg");

  std::vector<RegistryEntry> entries = {entry_for(kept), entry_for(missing), entry_for(denied)};
  auto backup = backup_registry_keys(entries, backup_folder(), context({2026, 3, 4, 5, 6, 7, 0}));
  ASSERT_TRUE(backup) << backup.error();
  EXPECT_EQ(backup->file.filename(), L"corvalde_registry_backup_20260304_050607.reg");
  auto lines = reg_file_lines(backup->file);
  auto kept_lines = body_lines(scratch_ / L"kept.reg");
  std::vector<std::string> expected = {"Windows Registry Editor Version 5.00", "",
                                       "; Corvalde 注册表备份 \u2014 2026-03-04 05:06:07",
                                       "; 条目数: 3, 如需恢复请双击此文件", ""};
  expected.insert(expected.end(), kept_lines.begin(), kept_lines.end());
  expected.emplace_back();
  ASSERT_GE(lines.size(), expected.size() + 8);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
  // The missing key is named as the scan found it, the unreadable one where it stands.
  const std::string fallback_paths[] = {
      entries[1].path, "HKEY_LOCAL_MACHINE\\Software\\Classes\\Applications\\" + platform::to_utf8(denied)};
  for (std::size_t block = 0; block < 2; ++block) {
    auto at = expected.size() + block * 4;
    const auto& entry = entries[block + 1];
    EXPECT_TRUE(lines[at].starts_with("; [回退] 读取注册表项失败: ")) << lines[at];
    EXPECT_TRUE(lines[at].ends_with(". 手动记录路径")) << lines[at];
    EXPECT_GT(lines[at].size(), std::string("; [回退] 读取注册表项失败: . 手动记录路径").size()) << "the reason";
    EXPECT_EQ(lines[at + 1], "[" + fallback_paths[block] + "]");
    EXPECT_EQ(lines[at + 2], "; 此条目备份失败，请手动检查: " + entry.issue);
    EXPECT_EQ(lines[at + 3], "");
  }
  EXPECT_EQ(lines.size(), expected.size() + 8);
  ASSERT_EQ(backup->not_backed_up.size(), 3u);
  EXPECT_FALSE(backup->not_backed_up[0]);
  EXPECT_FALSE(backup->not_backed_up[1]);  // a missing key has nothing to lose
  ASSERT_TRUE(backup->not_backed_up[2]);
  EXPECT_TRUE(backup->not_backed_up[2]->starts_with("注册表备份失败，未删除: ")) << *backup->not_backed_up[2];

  auto result = delete_registry_entry_list(entries, *backup);
  EXPECT_EQ(result.deleted_count, 1u);
  ASSERT_EQ(result.failed_entries, (std::vector<std::string>{entries[1].path, entries[2].path}));
  EXPECT_TRUE(result.errors[0].starts_with("删除注册表键失败: ")) << result.errors[0];
  EXPECT_EQ(result.errors[1], *backup->not_backed_up[2]);
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"Applications\\" + kept));
  // The denied key is still there, listed by its parent.
  auto parent = platform::RegKey::open(HKEY_CLASSES_ROOT, L"Applications", KEY_READ);
  ASSERT_TRUE(parent);
  auto listed = parent->subkey_names();
  ASSERT_TRUE(listed);
  EXPECT_NE(std::find(listed->begin(), listed->end(), denied), listed->end());
  // Readable again, so the fixture can go.
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
  auto key = platform::RegKey::open(HKEY_CLASSES_ROOT, L"Applications\\" + denied, WRITE_DAC);
  ASSERT_TRUE(key);
  EXPECT_EQ(::RegSetKeySecurity(key->get(), DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
  ::LocalFree(sd);
}

// HKCR merges the user's classes over the machine's: a key in both is
// exported and deleted in each, and counts once, when the merged view no
// longer shows it.
TEST_F(RegistryBackupTest, KeyInBothHivesIsDeletedFromEach) {
  auto name = association_name(L"两处");
  made_.push_back(name);
  for (const wchar_t* hive : {L"HKCU", L"HKLM"}) {
    reg_ok({L"add", hive_path(hive, name), L"/v", L"hive", L"/d", std::wstring(hive) + L" — 值", L"/f"});
    reg_ok({L"add", hive_path(hive, name) + L"\\shell\\open\\command", L"/ve", L"/d", L"D:\\Gone\\" + name, L"/f"});
  }
  std::vector<std::string> oracle;
  for (const wchar_t* hive : {L"HKCU", L"HKLM"}) {
    oracle.push_back(export_key_bytes(hive_path(hive, name), scratch_ / (std::wstring(hive) + L"-before.reg")));
  }
  Json entries = Json::array({entry_for(name)});
  auto answer = call(ipc::command_table(), "delete_registry_entries", {{"entries", entries}}, app_);
  ASSERT_TRUE(answer.reply && answer.reply->ok) << error_of(answer);
  EXPECT_EQ(answer.reply->value["deleted_count"], 1) << answer.reply->value.dump();
  EXPECT_TRUE(answer.reply->value["failed_entries"].empty()) << answer.reply->value.dump();
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, classes_key(name)));
  EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, classes_key(name)));
  EXPECT_FALSE(key_exists(HKEY_CLASSES_ROOT, L"Applications\\" + name));

  // The one file gives each hive its own key back.
  reg_ok({L"import", platform::to_wide(answer.reply->value["backup_path"].get<std::string>())});
  int i = 0;
  for (const wchar_t* hive : {L"HKCU", L"HKLM"}) {
    EXPECT_EQ(export_key_bytes(hive_path(hive, name), scratch_ / (std::wstring(hive) + L"-after.reg")), oracle[i++])
        << platform::to_utf8(hive);
  }
}

TEST_F(RegistryBackupTest, KeyLeftInOneHiveIsNotCountedDeleted) {
  struct Case {
    const char* what;
    bool deny_user_copy;   // the user's copy cannot be opened once backed up
    bool user_copy_after;  // the user's copy appears after the backup
    const char* error_start;
  };
  const Case cases[] = {
      {"the user's copy cannot be deleted", true, false, "删除注册表键失败: "},
      {"the user's copy came after the backup: not backed up, not deleted", false, true, "删除后注册表键仍然存在: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto name = association_name(L"一处-" + std::to_wstring(n++));
    made_.push_back(name);
    reg_ok({L"add", hive_path(L"HKLM", name), L"/v", L"hive", L"/d", L"machine", L"/f"});
    auto add_user_copy = [&] { reg_ok({L"add", hive_path(L"HKCU", name), L"/v", L"hive", L"/d", L"user", L"/f"}); };
    if (!c.user_copy_after) add_user_copy();
    std::vector<RegistryEntry> entries = {entry_for(name)};
    auto backup = backup_registry_keys(entries, backup_folder(), context({2026, 4, 5, 6, 7, 8, n}));
    ASSERT_TRUE(backup) << backup.error();
    if (c.user_copy_after) add_user_copy();
    if (c.deny_user_copy) set_key_dacl(HKEY_CURRENT_USER, classes_key(name), L"D:(D;;KR;;;WD)(A;;KA;;;WD)");
    auto result = delete_registry_entry_list(entries, *backup);
    EXPECT_EQ(result.deleted_count, 0u);
    ASSERT_EQ(result.failed_entries, (std::vector<std::string>{entries[0].path}));
    EXPECT_TRUE(result.errors[0].starts_with(c.error_start)) << result.errors[0];
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, classes_key(name)));
    if (c.deny_user_copy) {
      set_key_dacl(HKEY_CURRENT_USER, classes_key(name), L"D:(A;;KA;;;WD)");
    } else {
      EXPECT_EQ(*platform::RegKey::open(HKEY_CURRENT_USER, classes_key(name), KEY_READ)->read_string(L"hive"), L"user")
          << "never touched";
    }
    EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, classes_key(name)));
  }
}

// A key the program cannot read whole (a registry link inside, a sub-key
// it may not open) has no copy: the key stays, and the file says so.
TEST_F(RegistryBackupTest, NoWholeCopyKeepsTheKey) {
  struct Case {
    const char* what;
    std::function<void(const std::wstring& key)> spoil;
    std::string why;
  };
  const Case cases[] = {
      {"a registry link inside", [](const std::wstring& key) { make_registry_link(key + L"\\link", key + L"\\shell"); },
       "注册表项是链接，已拒绝备份: link"},
      {"a sub-key nobody may read",
       [](const std::wstring& key) {
         set_key_dacl(HKEY_CURRENT_USER, key + L"\\shell", L"D:(D;;KR;;;WD)(A;;KA;;;WD)");
       },
       "打开注册表项失败 shell: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto name = association_name(L"无副本-" + std::to_wstring(n++));
    made_.push_back(name);
    reg_ok({L"add", hive_path(L"HKCU", name) + L"\\shell\\open\\command", L"/ve", L"/d", L"D:\\Gone\\" + name, L"/f"});
    c.spoil(classes_key(name));
    std::vector<RegistryEntry> entries = {entry_for(name)};
    auto backup = backup_registry_keys(entries, backup_folder(), context({2026, 5, 6, 7, 8, 9, n}));
    ASSERT_TRUE(backup) << backup.error();
    ASSERT_TRUE(backup->not_backed_up.at(0));
    EXPECT_TRUE(backup->not_backed_up[0]->starts_with("注册表备份失败，未删除: " + c.why)) << *backup->not_backed_up[0];
    auto lines = reg_file_lines(backup->file);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_TRUE(lines[5].starts_with("; [回退] 读取注册表项失败: " + c.why)) << lines[5];
    const std::string named = platform::to_utf8(hive_path(L"HKEY_CURRENT_USER", name));
    EXPECT_EQ(lines[6], "[" + named + "]");
    auto result = delete_registry_entry_list(entries, *backup);
    EXPECT_EQ(result.deleted_count, 0u);
    EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, classes_key(name)));
    remove_registry_link(classes_key(name) + L"\\link");
    set_key_dacl(HKEY_CURRENT_USER, classes_key(name) + L"\\shell", L"D:(A;;KA;;;WD)");
  }
}

TEST_F(RegistryBackupTest, BackupsOfOneSecondNeverReplaceEachOther) {
  auto at = context({2026, 1, 2, 3, 4, 5, 0});
  auto first = backup_registry_keys({}, backup_folder(), at);
  auto second = backup_registry_keys({}, backup_folder(), at);
  auto third = backup_registry_keys({}, backup_folder(), at);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->file.filename(), L"corvalde_registry_backup_20260102_030405.reg");
  EXPECT_EQ(second->file.filename(), L"corvalde_registry_backup_20260102_030405_1.reg");
  EXPECT_EQ(third->file.filename(), L"corvalde_registry_backup_20260102_030405_2.reg");
  EXPECT_EQ(reg_file_lines(first->file), (std::vector<std::string>{"Windows Registry Editor Version 5.00", "",
                                                                   "; Corvalde 注册表备份 \u2014 2026-01-02 03:04:05",
                                                                   "; 条目数: 0, 如需恢复请双击此文件", ""}));
}

TEST_F(RegistryBackupTest, TwoDeletionsAtOnceHoldOnlyTheirOwnKeys) {
  auto a = make(L"together-a");
  auto b = make(L"together-b");
  std::vector<std::future<ipc::Reply>> answers;
  for (const auto& name : {a, b}) {
    auto promise = std::make_shared<std::promise<ipc::Reply>>();
    answers.push_back(promise->get_future());
    ASSERT_TRUE(ipc::dispatch(
        ipc::command_table(),
        ipc::Invocation{"delete_registry_entries", {{"entries", {entry_for(name)}}}, app_, [promise](ipc::Reply r) {
                          promise->set_value(std::move(r));
                        }}));
  }
  std::vector<std::wstring> backups;
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::minutes(3)), std::future_status::ready);
    auto reply = answer.get();
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value["deleted_count"], 1);
    backups.push_back(platform::to_wide(reply.value["backup_path"].get<std::string>()));
  }
  ASSERT_NE(backups[0], backups[1]);
  for (std::size_t i = 0; i < 2; ++i) {
    auto own = platform::to_utf8(i == 0 ? a : b);
    auto other = platform::to_utf8(i == 0 ? b : a);
    std::string all;
    for (const auto& line : reg_file_lines(backups[i])) all += line + "\n";
    EXPECT_NE(all.find("Applications\\" + own + "]"), std::string::npos) << all;
    EXPECT_EQ(all.find(other), std::string::npos) << all;
  }
}

TEST_F(RegistryBackupTest, OnlyScanResultsAreDeleted) {
  auto kept = make(L"bystander");
  std::wstring victim = L"Software\\MarsolinTest\\victim-" + std::to_wstring(::GetCurrentProcessId());
  ASSERT_TRUE(platform::RegKey::create(HKEY_CURRENT_USER, victim + L"\\child"));
  for (const char* path : {"HKEY_CURRENT_USER\\Software\\MarsolinTest", "HKEY_USERS\\S-1-5-18\\x",
                           "HKEY_CLASSES_ROOT\\Applications\\a\\shell"}) {
    Json entries = {entry_for(kept), {{"path", path}, {"name", "x"}, {"associated_path", "x"}, {"issue", "x"}}};
    auto answer = call(ipc::command_table(), "delete_registry_entries", {{"entries", entries}}, app_);
    EXPECT_EQ(error_of(answer), std::string("创建备份失败: 无法解析注册表路径: ") + path);
  }
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, victim + L"\\child"));
  EXPECT_TRUE(key_exists(HKEY_CLASSES_ROOT, L"Applications\\" + kept));
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, victim);
}

TEST_F(RegistryBackupTest, ScanCommandFindsTheBrokenAssociation) {
  auto name = platform::to_utf8(make(L"扫描"));
  auto answer = call(ipc::command_table(), "scan_registry_redundancy", Json::object(), app_);
  ASSERT_TRUE(answer.reply && answer.reply->ok) << error_of(answer);
  const auto& value = answer.reply->value;
  EXPECT_EQ(value["total_count"], value["entries"].size());
  auto found =
      std::find_if(value["entries"].begin(), value["entries"].end(), [&](const Json& e) { return e["name"] == name; });
  ASSERT_NE(found, value["entries"].end()) << value.dump();
  EXPECT_EQ((*found)["associated_path"], "D:\\Gone\\" + name);
  // What the scan answered is what the deletion takes back.
  auto deleted = call(ipc::command_table(), "delete_registry_entries", {{"entries", {*found}}}, app_);
  ASSERT_TRUE(deleted.reply && deleted.reply->ok) << error_of(deleted);
  EXPECT_EQ(deleted.reply->value["deleted_count"], 1);
}

TEST_F(RegistryBackupTest, BackupFolderOpensInExplorer) {
  auto answer = call(ipc::command_table(), "open_registry_backup_dir", Json::object(), app_);
  ASSERT_TRUE(answer.reply && answer.reply->ok) << error_of(answer);
  EXPECT_TRUE(answer.reply->value.is_null());
  EXPECT_TRUE(std::filesystem::is_directory(backup_folder()));
  ASSERT_EQ(facts_.starts.size(), 1u);
  EXPECT_TRUE(facts_.starts[0].program.wstring().ends_with(L"explorer.exe"));
  EXPECT_NE(facts_.starts[0].command_line.find(backup_folder().wstring()), std::wstring::npos);

  facts_.start_outcome = err("refused");
  EXPECT_EQ(error_of(call(ipc::command_table(), "open_registry_backup_dir", Json::object(), app_)),
            "打开目录失败: refused");
  // Without a Documents folder the backups go to C:\Corvalde\RegistryBackups.
  EXPECT_EQ(registry_backup_dir([]() -> Result<std::filesystem::path> { return err("none"); }),
            std::filesystem::path(L"C:\\Corvalde\\RegistryBackups"));
  EXPECT_EQ(registry_backup_dir(nullptr), std::filesystem::path(L"C:\\Corvalde\\RegistryBackups"));
}

}  // namespace
}  // namespace marsolin::registry
