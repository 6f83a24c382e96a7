// Removing, unlocking and restoring shell-icon entries on Wine's registry,
// whose server enforces key DACLs while it runs: the lock really denies, so
// every test that locks lifts it again, and a guard puts the NameSpace keys'
// access lists back whatever happened.
#include <windows.h>

#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "core/string_bounds.h"
#include "ipc/dispatcher.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/key_security.h"
#include "reg_fixture.h"
#include "scanner/registry/residue_scan.h"
#include "scanner/registry/shell_icon_access.h"
#include "scanner/registry/shell_icon_backup.h"
#include "scanner/registry/shell_icon_log.h"
#include "scanner/registry/shell_icon_removal.h"
#include "scanner/registry/shell_icon_rules.h"
#include "scanner/registry/shell_icon_workers.h"
#include "shell_icon_fixture.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/services_app.h"
#include "support/stand_in.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::wstring k_namespace = wide(std::string(k_my_computer_namespace));

int lock_entries(const std::string& sddl) {
  int n = 0;
  for (std::size_t at = 0; (at = sddl.find('(', at)) != std::string::npos; ++at) {
    auto close = sddl.find(')', at);
    if (has_anti_resurrection_lock(sddl.substr(at, close - at + 1))) ++n;
  }
  return n;
}

// The NameSpace keys' access lists as they were, put back at the end.
class NamespaceGuard {
 public:
  NamespaceGuard() {
    for (auto [root, view] : k_places) {
      auto key = platform::RegKey::open(root, k_namespace, KEY_READ | WRITE_DAC | WRITE_OWNER | view);
      saved_.push_back(key ? *platform::read_key_sddl(key->get()) : std::string());
    }
  }
  ~NamespaceGuard() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      auto [root, view] = k_places[i];
      auto key = platform::RegKey::open(root, k_namespace, KEY_READ | WRITE_DAC | WRITE_OWNER | view);
      if (key && !saved_[i].empty()) (void)platform::apply_key_sddl(key->get(), saved_[i]);
    }
  }
  std::string now(HKEY root, REGSAM view) const {
    auto key = platform::RegKey::open(root, k_namespace, KEY_READ | view);
    return key ? *platform::read_key_sddl(key->get()) : std::string();
  }

 private:
  inline static const std::pair<HKEY, REGSAM> k_places[] = {
      {HKEY_CURRENT_USER, 0}, {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
  std::vector<std::string> saved_;
};

class ShellIconRemovalTest : public ::testing::Test {
 protected:
  ShellIconRemovalTest()
      : scratch_(L"shell-icon-removal"),
        backups_(ShellIconBackupPlaces{scratch_ / L"backups", {}, nullptr}),
        changes_(backups_, process_environment(), ShellIconChangeSeams{[this] { ++notified_; }, nullptr}) {
    // The NameSpace keys must exist before the guard reads them.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      EXPECT_TRUE(platform::RegKey::create(HKEY_LOCAL_MACHINE, k_namespace, KEY_READ | KEY_WRITE | view));
    }
    guard_.emplace();
  }
  ~ShellIconRemovalTest() override { guard_.reset(); }

  static ShellIconTarget pc(unsigned n, const char* hive = "HKLM", const char* view = "64") {
    return ShellIconTarget{test_clsid(n), hive, view, ShellEntryKind::my_computer};
  }
  static HKEY root_of(const ShellIconTarget& t) { return root_of_hive(t.hive); }
  static REGSAM view_of(const ShellIconTarget& t) { return *view_flag_of(t.registry_view); }
  std::wstring node_path(const ShellIconTarget& t) { return k_namespace + L"\\" + wide(t.clsid); }
  // A This-PC entry of a known program, with a sub-key and a DWORD.
  void seed(const ShellIconTarget& t, const wchar_t* name = L"百度网盘 — 测试") {
    auto node = keys_.make(root_of(t), node_path(t), view_of(t));
    ASSERT_TRUE(node.write_string(L"", name));
    ASSERT_TRUE(node.write_dword(L"SortOrderIndex", 0x42));
    auto sub = keys_.make(root_of(t), node_path(t) + L"\\子键", view_of(t));
    ASSERT_TRUE(sub.write_string(L"文本", L"值 — 一"));
  }
  bool present(const ShellIconTarget& t) {
    return static_cast<bool>(platform::RegKey::open(root_of(t), node_path(t), KEY_READ | view_of(t)));
  }
  std::string namespace_sddl(const ShellIconTarget& t) { return guard_->now(root_of(t), view_of(t)); }
  bool can_create_under_namespace(const ShellIconTarget& t) {
    // As a program writing its entry back would: the NameSpace key opened to add one.
    auto parent = platform::RegKey::open(root_of(t), k_namespace, KEY_CREATE_SUB_KEY | view_of(t));
    if (!parent) return false;
    std::wstring name = L"marsolin-probe-" + std::to_wstring(::GetCurrentProcessId());
    HKEY made = nullptr;
    if (::RegCreateKeyExW(parent->get(), name.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &made, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    ::RegCloseKey(made);
    std::wstring path = k_namespace + L"\\" + name;
    (void)platform::delete_key_tree(root_of(t), path, view_of(t));
    return true;
  }

  // The node as seed() wrote it, read back from the registry.
  void expect_seeded(const ShellIconTarget& t) {
    auto node = platform::RegKey::open(root_of(t), node_path(t), KEY_READ | view_of(t));
    ASSERT_TRUE(node) << t.clsid;
    EXPECT_EQ(*node->read_string(L""), L"百度网盘 — 测试");
    EXPECT_EQ(*node->read_dword(L"SortOrderIndex"), 0x42u);
    auto sub = platform::RegKey::open(root_of(t), node_path(t) + L"\\子键", KEY_READ | view_of(t));
    ASSERT_TRUE(sub);
    EXPECT_EQ(*sub->read_string(L"文本"), L"值 — 一");
  }
  // The .reg file of a seeded node: there, not empty, and naming the node,
  // its sub-key and their values (key names compared as reg may spell them).
  static void expect_backup_file(const ShellIconTarget& t, const fs::path& reg) {
    ASSERT_TRUE(fs::is_regular_file(reg)) << platform::to_utf8(reg.native());
    EXPECT_GT(fs::file_size(reg), 2u);
    std::vector<std::string> lines;
    for (const auto& line : reg_file_lines(reg)) lines.push_back(platform::ascii_lower(line));
    std::string key = platform::ascii_lower((t.hive == "HKCU" ? "[HKEY_CURRENT_USER\\" : "[HKEY_LOCAL_MACHINE\\") +
                                            std::string(k_my_computer_namespace) + "\\" + t.clsid);
    for (const std::string& want : {
             key + "]",
             std::string("@=\"百度网盘 — 测试\""),
             std::string("\"sortorderindex\"=dword:00000042"),
             key + "\\子键]",
             std::string("\"文本\"=\"值 — 一\""),
         }) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
          << "no line " << want << " in " << platform::to_utf8(reg.native());
    }
  }

  test_support::ScratchFolder scratch_;
  MadeKeys keys_;
  std::optional<NamespaceGuard> guard_;
  ShellIconBackups backups_;
  int notified_ = 0;
  ShellIconChanges changes_;
};

TEST_F(ShellIconRemovalTest, FullCycleRemovesAndRestores) {
  for (auto target : {pc(200, "HKCU", "default"), pc(201, "HKLM", "32")}) {
    SCOPED_TRACE(target.hive + " " + target.registry_view);
    seed(target);
    auto removed = changes_.remove(target, 1);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->message, "节点已删除");
    EXPECT_FALSE(present(target));
    EXPECT_EQ(notified_, 0);
    ASSERT_TRUE(removed->backup_path);
    expect_backup_file(target, platform::to_wide(*removed->backup_path));
    auto restored = changes_.restore(target);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(restored->message, "注册表节点和原始 ACL 已恢复");
    EXPECT_EQ(restored->backup_path, removed->backup_path);
    expect_seeded(target);
  }
}

// A per-user backup lives where the user can edit it: one made to write
// into another hive as well is refused before anything is imported, and
// the same backup as it was made restores the entry.
TEST_F(ShellIconRemovalTest, APerUserBackupReachingAnotherHiveIsRefused) {
  auto target = pc(205, "HKCU", "default");
  seed(target);
  auto removed = changes_.remove(target, 1);
  ASSERT_TRUE(removed) << removed.error();
  ASSERT_TRUE(removed->backup_path);
  const fs::path reg = platform::to_wide(*removed->backup_path);
  auto made = platform::read_file(reg);
  ASSERT_TRUE(made) << made.error();
  const std::wstring planted = L"MarsolinTest\\planted-" + std::to_wstring(::GetCurrentProcessId());
  struct Case {
    const wchar_t* spelled;  // the key as the edited file names it
    HKEY root;
    std::wstring subkey;  // where an import would have made it
  };
  const Case cases[] = {
      {L"HKEY_LOCAL_MACHINE\\Software\\", HKEY_LOCAL_MACHINE, L"Software\\" + planted},
      {L"hklm\\Software\\", HKEY_LOCAL_MACHINE, L"Software\\" + planted},
      {L"HKEY_CLASSES_ROOT\\", HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + planted},
      {L"HKEY_USERS\\.DEFAULT\\Software\\", HKEY_USERS, L".DEFAULT\\Software\\" + planted},
      {L"HKEY_CURRENT_USER\\Software\\", HKEY_CURRENT_USER, L"Software\\" + planted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::to_utf8(c.spelled));
    std::wstring added = L"\r\n[" + std::wstring(c.spelled) + planted + L"]\r\n\"Planted\"=dword:00000001\r\n";
    std::string bytes = *made;
    for (wchar_t ch : added) {
      bytes.push_back(static_cast<char>(ch & 0xFF));
      bytes.push_back(static_cast<char>((ch >> 8) & 0xFF));
    }
    ASSERT_TRUE(platform::write_file(reg, bytes));
    auto restored = changes_.restore(target);
    EXPECT_FALSE(restored) << "an edited backup was imported";
    if (!restored) {
      EXPECT_EQ(restored.error(), "备份文件写入了该节点以外的注册表位置，已拒绝恢复");
    }
    EXPECT_FALSE(platform::RegKey::open(c.root, c.subkey, KEY_READ)) << "the planted key was made";
    (void)platform::delete_key_tree(c.root, c.subkey);
    EXPECT_FALSE(present(target));
  }
  ASSERT_TRUE(platform::write_file(reg, *made));
  auto restored = changes_.restore(target);
  ASSERT_TRUE(restored) << restored.error();
  expect_seeded(target);
}

// Elevated, a machine key's backup lives in the admin-only home: a backup in
// the user's data directory is never imported into the machine's hive, and
// with the home refused nothing is removed.
TEST_F(ShellIconRemovalTest, ElevatedAMachineKeysBackupLivesInTheAdminHome) {
  const fs::path home = scratch_ / L"home";
  auto elevated_places = [&](std::function<Result<fs::path>()> machine_folder) {
    ShellIconBackupPlaces places{scratch_ / L"backups", {}, nullptr};
    places.machine_folder = std::move(machine_folder);
    return places;
  };
  ShellIconBackups elevated(elevated_places([&]() -> Result<fs::path> { return home; }));
  ShellIconChanges changes(elevated, process_environment(), ShellIconChangeSeams{[] {}, nullptr});

  auto target = pc(206, "HKLM", "64");
  seed(target);
  auto removed = changes.remove(target, 1);
  ASSERT_TRUE(removed) << removed.error();
  ASSERT_TRUE(removed->backup_path);
  EXPECT_EQ(fs::path(platform::to_wide(*removed->backup_path)).parent_path(), home);
  expect_backup_file(target, platform::to_wide(*removed->backup_path));
  EXPECT_FALSE(fs::exists(scratch_ / L"backups" / canonical_backup_path(L"", target).filename()));
  auto restored = changes.restore(target);
  ASSERT_TRUE(restored) << restored.error();
  expect_seeded(target);

  // Removed unelevated, its backup in the data directory: elevated, none.
  auto user_made = pc(207, "HKLM", "64");
  seed(user_made);
  ASSERT_TRUE(changes_.remove(user_made, 1));
  auto refused = changes.restore(user_made);
  ASSERT_FALSE(refused) << "a backup the user may edit was imported into HKLM";
  EXPECT_EQ(refused.error(), "未找到该节点的注册表备份");
  EXPECT_FALSE(present(user_made));
  ASSERT_TRUE(changes_.restore(user_made));

  ShellIconBackups untrusted(elevated_places([]() -> Result<fs::path> { return err("目录不可信"); }));
  ShellIconChanges refusing(untrusted, process_environment(), ShellIconChangeSeams{[] {}, nullptr});
  auto kept = refusing.remove(target, 1);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), "无法使用管理员目录: 目录不可信");
  expect_seeded(target);
  // Another account's HKCU is a machine key to the desktop user.
  auto others = elevated_places([]() -> Result<fs::path> { return err("目录不可信"); });
  others.hkcu_is_users = false;
  ShellIconBackups other_account(others);
  auto hkcu = pc(208, "HKCU", "default");
  seed(hkcu);
  auto kept_hkcu =
      ShellIconChanges(other_account, process_environment(), ShellIconChangeSeams{[] {}, nullptr}).remove(hkcu, 1);
  ASSERT_FALSE(kept_hkcu);
  EXPECT_EQ(kept_hkcu.error(), "无法使用管理员目录: 目录不可信");
  expect_seeded(hkcu);
}

// Elevated, the desktop user's own key is copied by the program itself into
// the data directory (no tool writes there with the program's rights), even
// with the home refused; the program imports the copy again, and a second
// removal writes its copy again over the first.
TEST_F(ShellIconRemovalTest, ElevatedTheUsersOwnKeyIsCopiedByTheProgram) {
  ShellIconBackupPlaces places{scratch_ / L"own-copies", {}, nullptr};
  places.machine_folder = []() -> Result<fs::path> { return err("目录不可信"); };
  ShellIconBackups copying(places);
  for (unsigned n : {209, 211}) {
    auto target = pc(n, "HKCU", "default");
    seed(target);
    auto removed =
        ShellIconChanges(copying, process_environment(), ShellIconChangeSeams{[] {}, nullptr}).remove(target, 1);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(present(target));
    ASSERT_TRUE(removed->backup_path);
    EXPECT_EQ(fs::path(platform::to_wide(*removed->backup_path)).parent_path(), scratch_ / L"own-copies");
    expect_backup_file(target, platform::to_wide(*removed->backup_path));
    auto restored =
        ShellIconChanges(copying, process_environment(), ShellIconChangeSeams{[] {}, nullptr}).restore(target);
    ASSERT_TRUE(restored) << restored.error();
    expect_seeded(target);
  }
}

TEST_F(ShellIconRemovalTest, LockDeniesUntilUnlocked) {
  auto target = pc(210);
  seed(target);
  auto removed = changes_.remove(target, 2);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->message, "节点已物理删除，已锁定父级防止复活并刷新 Explorer");
  EXPECT_EQ(notified_, 1);
  EXPECT_FALSE(present(target));
  EXPECT_EQ(lock_entries(namespace_sddl(target)), 1) << namespace_sddl(target);
  EXPECT_FALSE(can_create_under_namespace(target));
  auto unlocked = changes_.unlock(target);
  ASSERT_TRUE(unlocked) << unlocked.error();
  EXPECT_EQ(unlocked->message, "防复活权限已解除，当前节点内容未恢复");
  EXPECT_EQ(lock_entries(namespace_sddl(target)), 0);
  EXPECT_TRUE(can_create_under_namespace(target));
  EXPECT_FALSE(present(target));
  EXPECT_EQ(changes_.unlock(pc(211)).error(), "未找到该节点的 ACL 备份");
}

TEST_F(ShellIconRemovalTest, TwoEntriesShareOneLock) {
  auto a = pc(220), b = pc(221);
  seed(a);
  seed(b);
  ASSERT_TRUE(changes_.remove(a, 2));
  auto removed_b = changes_.remove(b, 1);
  ASSERT_TRUE(removed_b) << removed_b.error();
  EXPECT_FALSE(present(b));
  EXPECT_EQ(lock_entries(namespace_sddl(a)), 1);
  // B was removed while A's lock stood: restoring B must not be denied by it.
  auto restored = changes_.restore(b);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(present(b));
  EXPECT_EQ(lock_entries(namespace_sddl(a)), 1) << "A's lock is back, as B's backup saw it";
  ASSERT_TRUE(changes_.unlock(b));
  EXPECT_EQ(lock_entries(namespace_sddl(a)), 1);
  ASSERT_TRUE(changes_.unlock(a));
  EXPECT_EQ(lock_entries(namespace_sddl(a)), 0);
}

TEST_F(ShellIconRemovalTest, FailedDeleteOpenPutsTheOtherLockBack) {
  auto a = pc(230), b = pc(231);
  seed(a);
  seed(b);
  ASSERT_TRUE(changes_.remove(a, 2));
  auto before = namespace_sddl(a);
  {
    auto node = platform::RegKey::open(root_of(b), node_path(b), KEY_READ | WRITE_DAC | view_of(b));
    ASSERT_TRUE(node);
    ASSERT_TRUE(platform::add_deny_everyone(node->get(), DELETE));
  }
  auto refused = changes_.remove(b, 1);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("打开目标注册表节点失败: ")) << refused.error();
  EXPECT_TRUE(present(b));
  EXPECT_EQ(namespace_sddl(a), before);
  EXPECT_EQ(lock_entries(namespace_sddl(a)), 1);
  ASSERT_TRUE(changes_.unlock(a));
}

TEST_F(ShellIconRemovalTest, OlderNodeLockIsLiftedFirst) {
  auto target = pc(240);
  seed(target, L"CLSID_NoName");
  {
    auto node = platform::RegKey::open(root_of(target), node_path(target), KEY_READ | WRITE_DAC | view_of(target));
    ASSERT_TRUE(node);
    ASSERT_TRUE(platform::add_deny_everyone(node->get(), 0x10006));
  }
  // Rated "locked" by the fresh inspection though no program is named: removed.
  auto removed = changes_.remove(target, 1);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(present(target));
}

// The saved node access list holds the older lock: it goes back on only after
// the import, so the entry restores again while it stands. The import opens
// the node to write as any program must, which the lock denies.
TEST_F(ShellIconRemovalTest, SavedNodeLockGoesOnAfterTheImport) {
  auto target = pc(245);
  seed(target);
  {
    auto node = platform::RegKey::open(root_of(target), node_path(target),
                                       KEY_READ | WRITE_DAC | WRITE_OWNER | view_of(target));
    ASSERT_TRUE(node);
    // Owned by Administrators, as an elevated program's keys are on Windows
    // (Wine gives its keys the user's group, which a restore refuses).
    auto sddl = platform::read_key_sddl(node->get());
    ASSERT_TRUE(sddl);
    ASSERT_TRUE(platform::apply_key_sddl(node->get(), "O:BA" + sddl->substr(sddl->find("G:"))));
    ASSERT_TRUE(platform::add_deny_everyone(node->get(), 0x10006));
  }
  ASSERT_TRUE(changes_.remove(target, 1));
  // The backup as laid: its only key the entry's own, with a value to see.
  std::string reg_text = "\xFF\xFE";
  for (char c : "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" +
                    std::string(k_my_computer_namespace) + "\\" + target.clsid +
                    "]\r\n\"Imported\"=dword:00000007\r\n") {
    reg_text += c;
    reg_text += '\0';
  }
  ASSERT_TRUE(platform::write_file_atomic(canonical_backup_path(scratch_ / L"backups", target), reg_text));
  for (int round = 0; round < 2; ++round) {
    auto restored = changes_.restore(target);
    ASSERT_TRUE(restored) << "round " << round << ": " << restored.error();
    auto node = platform::RegKey::open(root_of(target), node_path(target), KEY_READ | view_of(target));
    ASSERT_TRUE(node);
    EXPECT_EQ(*node->read_dword(L"Imported"), 7u);
    EXPECT_TRUE(has_anti_resurrection_lock(*platform::read_key_sddl(node->get())));
  }
}

// The restore imports the bytes it checked, read through the handle it
// keeps: the data directory's link retargeted between the check and the
// import (as a user may do with a junction) changes nothing it writes.
TEST_F(ShellIconRemovalTest, ABackupSwappedAfterItsCheckIsNeverImported) {
  marsolin::testing::FixtureDir dir("shell-icon-swap");
  const fs::path data = dir / L"data", real = dir / L"real", planted = dir / L"planted";
  fs::create_directories(real);
  marsolin::testing::make_dir_link(real, data);
  ShellIconBackups backups(ShellIconBackupPlaces{data / L"backups", {}, nullptr});
  auto target = pc(213, "HKCU", "default");
  seed(target);
  auto removed =
      ShellIconChanges(backups, process_environment(), ShellIconChangeSeams{[] {}, nullptr}).remove(target, 1);
  ASSERT_TRUE(removed) << removed.error();
  const fs::path name = fs::path(platform::to_wide(*removed->backup_path)).filename();
  // The same file with one more value in the entry's own key: it would
  // pass every check, so only what is read decides.
  auto bytes = platform::read_file(real / L"backups" / name);
  ASSERT_TRUE(bytes);
  std::wstring more = L"[HKEY_CURRENT_USER\\" + node_path(target) + L"]\r\n\"Planted\"=dword:00000001\r\n";
  std::string swapped = *bytes;
  for (wchar_t c : more) {
    swapped.push_back(static_cast<char>(c & 0xFF));
    swapped.push_back(static_cast<char>(c >> 8));
  }
  fs::create_directories(planted / L"backups");
  write_text(planted / L"backups" / name, swapped);

  bool retargeted = false;
  ShellIconChangeSeams seams{[] {}, nullptr};
  seams.after_backup_held = [&] {
    ASSERT_EQ(marsolin::testing::run_host_program(
                  "/bin/ln", {"-sfn", marsolin::testing::unix_path_of(planted), marsolin::testing::unix_path_of(data)}),
              0);
    for (int i = 0; i < 1000 && !retargeted; ++i) {
      auto now = platform::read_file(data / L"backups" / name);
      retargeted = now && *now == swapped;
      if (!retargeted) ::Sleep(10);
    }
  };
  auto restored = ShellIconChanges(backups, process_environment(), seams).restore(target);
  ASSERT_TRUE(retargeted) << "the link still leads to the checked file";
  ASSERT_TRUE(restored) << restored.error();
  expect_seeded(target);
  auto node = platform::RegKey::open(root_of(target), node_path(target), KEY_READ | view_of(target));
  ASSERT_TRUE(node);
  EXPECT_FALSE(node->has_value(L"Planted")) << "the file put in its place was imported";
}

// A key the program cannot copy whole (a sub-key it may not read, a
// registry link inside): the removal stops before anything changes, and no
// record claims a backup.
TEST_F(ShellIconRemovalTest, NoWholeCopyRefusesTheRemoval) {
  struct Case {
    const char* what;
    ShellIconTarget target;
    std::function<void(const ShellIconTarget&)> spoil;
    const char* refusal;
  };
  const Case cases[] = {
      {"a sub-key nobody may read", pc(300),
       [&](const ShellIconTarget& t) {
         auto sub = platform::RegKey::open(root_of(t), node_path(t) + L"\\子键", READ_CONTROL | WRITE_DAC | view_of(t));
         ASSERT_TRUE(sub);
         ASSERT_TRUE(platform::add_deny_everyone(sub->get(), KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS));
       },
       "导出注册表备份失败: 打开注册表项失败 子键: "},
      {"a registry link inside", pc(301, "HKCU", "default"),
       [&](const ShellIconTarget& t) { make_registry_link(node_path(t) + L"\\link", node_path(t) + L"\\子键"); },
       "导出注册表备份失败: 注册表项是链接，已拒绝备份: link"},
  };
  const fs::path folder = scratch_ / L"no-copy-backups";
  ShellIconBackups backups(ShellIconBackupPlaces{folder, {}, nullptr});
  ShellIconChanges changes(backups, process_environment(), ShellIconChangeSeams{[] {}, nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seed(c.target);
    c.spoil(c.target);
    auto namespace_before = namespace_sddl(c.target);
    for (std::uint8_t mode : {1, 2}) {
      auto refused = changes.remove(c.target, mode);
      ASSERT_FALSE(refused) << "mode " << int(mode);
      EXPECT_TRUE(refused.error().starts_with(c.refusal)) << refused.error();
      EXPECT_TRUE(present(c.target));
      EXPECT_EQ(namespace_sddl(c.target), namespace_before);
      EXPECT_TRUE(backups.list(c.target)->empty());
    }
    EXPECT_FALSE(fs::exists(canonical_backup_path(folder, c.target)));
  }
  remove_registry_link(node_path(cases[1].target) + L"\\link");
}

// Once the import succeeded the entry is back: a saved access list that will
// not go on again is a warning in the answer and the log, not a failure.
TEST_F(ShellIconRemovalTest, RestoreSucceedsWhenTheSavedAclWillNotGoOn) {
  auto target = pc(310);
  seed(target);
  ASSERT_TRUE(changes_.remove(target, 1));
  // Written back meanwhile, by a program that denies taking it over.
  auto node = keys_.make(root_of(target), node_path(target), view_of(target));
  ASSERT_TRUE(platform::add_deny_everyone(node.get(), WRITE_OWNER));
  ::testing::internal::CaptureStderr();
  auto restored = changes_.restore(target);
  std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(restored->success);
  EXPECT_TRUE(restored->message.starts_with("注册表节点已恢复，但原始 ACL 未能重新应用: 打开目标注册表节点失败: "))
      << restored->message;
  expect_seeded(target);
  EXPECT_NE(logged.find("warn"), std::string::npos) << logged;
  EXPECT_NE(logged.find("节点已恢复，重新应用备份的 ACL 失败: " + target.clsid), std::string::npos) << logged;
  EXPECT_EQ(lock_entries(namespace_sddl(target)), 0);
}

TEST_F(ShellIconRemovalTest, NodeWrittenBackIsReportedAndAccessListsPutBack) {
  auto target = pc(250);
  seed(target);
  auto node_before = [&] {
    auto node = platform::RegKey::open(root_of(target), node_path(target), KEY_READ | view_of(target));
    return *platform::read_key_sddl(node->get());
  }();
  auto namespace_before = namespace_sddl(target);
  ShellIconChanges racing(
      backups_, process_environment(),
      ShellIconChangeSeams{[] {}, [&] { keys_.make(root_of(target), node_path(target), view_of(target)); }});
  auto refused = racing.remove(target, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "删除操作已返回，但注册表节点仍然存在，请关闭占用该节点的软件后重试");
  EXPECT_EQ(namespace_sddl(target), namespace_before);
  auto node = platform::RegKey::open(root_of(target), node_path(target), KEY_READ | view_of(target));
  ASSERT_TRUE(node);
  EXPECT_EQ(*platform::read_key_sddl(node->get()), node_before);
}

TEST_F(ShellIconRemovalTest, RefusalsChangeNothing) {
  auto unknown = pc(260);
  seed(unknown, L"CLSID_Unknown");
  EXPECT_EQ(changes_.remove(unknown, 1).error(), "该节点无法确认是第三方外壳图标，已阻止操作");
  EXPECT_TRUE(present(unknown));
  auto bad = ShellIconTarget{"not a clsid", "HKXX", "x", ShellEntryKind::my_computer};
  for (int mode : {0, 3, 255}) {
    EXPECT_EQ(changes_.remove(bad, static_cast<std::uint8_t>(mode)).error(), "不支持的清理模式");
  }
  EXPECT_EQ(changes_.remove(bad, 1).error(), "CLSID 格式无效");
  auto pane = ShellIconTarget{test_clsid(261), "HKCU", "default", ShellEntryKind::navigation_pane};
  EXPECT_EQ(changes_.remove(pane, 2).error(), "导航窗格入口不支持防复活锁定，只能移除固定状态");
  EXPECT_EQ(changes_.unlock(pane).error(), "导航窗格入口不支持防复活锁定");
  EXPECT_EQ(changes_.restore(pane).error(), "未找到该导航窗格入口的注册表备份");
  EXPECT_EQ(changes_.restore(unknown).error(), "未找到该节点的注册表备份");
  EXPECT_FALSE(fs::exists(scratch_ / L"backups"));
}

TEST_F(ShellIconRemovalTest, NavigationPanePin) {
  auto target = ShellIconTarget{test_clsid(270), "HKCU", "default", ShellEntryKind::navigation_pane};
  auto key = keys_.make(HKEY_CURRENT_USER, wide(std::string(k_classes_clsid)) + L"\\" + wide(target.clsid));
  ASSERT_TRUE(key.write_string(L"", L"Quark Pane"));
  ASSERT_TRUE(key.write_dword(wide(std::string(k_pin_value_name)), 1));
  for (int round = 0; round < 2; ++round) {
    auto removed = changes_.remove(target, 1);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->message, "导航窗格入口已移除，已刷新 Explorer");
    EXPECT_EQ(*key.read_dword(wide(std::string(k_pin_value_name))), 0u);
    auto records = backups_.list(target);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().navigation_pin_value, 1u) << "round " << round;
  }
  auto restored = changes_.restore(target);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(restored->message, "导航窗格入口已恢复，已刷新 Explorer");
  EXPECT_EQ(*key.read_dword(wide(std::string(k_pin_value_name))), 1u);
  EXPECT_EQ(notified_, 3);

  auto text_pin = ShellIconTarget{test_clsid(271), "HKCU", "default", ShellEntryKind::navigation_pane};
  auto other = keys_.make(HKEY_CURRENT_USER, wide(std::string(k_classes_clsid)) + L"\\" + wide(text_pin.clsid));
  ASSERT_TRUE(other.write_string(L"", L"Quark Text"));
  ASSERT_TRUE(other.write_string(wide(std::string(k_pin_value_name)), L"1"));
  auto refused = changes_.remove(text_pin, 1);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("读取导航窗格固定状态失败: ")) << refused.error();
  EXPECT_TRUE(backups_.list(text_pin)->empty());
}

// Through the command table: each answer, the registry after it, one backup
// file pair, and one log line each; Python reads the log's format too.
// The command table's program over the fixture's data folder.
std::shared_ptr<test_support::ServicesApp> shell_icon_app(marsolin::testing::AppFixture& fixture,
                                                          test_support::FakeFacts& facts) {
  auto services = test_support::services_with(facts);
  services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture.data(), [](data_dir::DataDirectory*) {});
  ShellIconPlaces places;
  places.data_directory = [&fixture]() -> Result<fs::path> { return fixture.data().current(); };
  places.seams.notify_shell = [] {};
  services.shell_workers = std::make_shared<ShellIconWorkers>(std::move(places), nullptr);
  return std::make_shared<test_support::ServicesApp>(std::move(services));
}

// A removal stopped half-way by a sub-key that will not go names what it
// took and what still stands; the backup it names brings the node back.
TEST_F(ShellIconRemovalTest, AHalfDoneRemovalNamesWhatWentAndWhatStayed) {
  marsolin::testing::AppFixture fixture(marsolin::testing::Distribution::portable_manifest, "shell-icon-half");
  test_support::FakeFacts facts;
  auto app = shell_icon_app(fixture, facts);
  auto target = pc(290);
  seed(target);
  keys_.make(root_of(target), node_path(target) + L"\\a-first", view_of(target));
  // Wine lets a key with DELETE denied go; RegDeleteTreeW opens each key to
  // read with KEY_NOTIFY too, which the backup's copy does not ask for.
  auto held = keys_.make(root_of(target), node_path(target) + L"\\b-held", view_of(target));
  ASSERT_TRUE(platform::add_deny_everyone(held.get(), KEY_NOTIFY));
  held = platform::RegKey();
  // Opened for its access list alone, which the held key still grants.
  auto exists = [&](const std::wstring& sub) {
    return static_cast<bool>(
        platform::RegKey::open(root_of(target), node_path(target) + L"\\" + sub, READ_CONTROL | view_of(target)));
  };
  Json as_sent = {{"clsid", target.clsid}, {"hive", "HKLM"}, {"registryView", "64"}};
  auto answer = ipc::testing::call(ipc::command_table(), "remove_shell_icon", {{"target", as_sent}, {"mode", 1}}, app);
  auto text = ipc::testing::error_of(answer);
  EXPECT_TRUE(text.starts_with("外壳图标节点只删除了一部分（清空子键失败: ")) << text;
  EXPECT_NE(
      text.find(
          "）。已删除: 子键「a-first」；未删除: 子键「b-held」「子键」，键值「(默认)」「SortOrderIndex」，节点本身。"
          "可用备份恢复: "),
      std::string::npos)
      << text;
  EXPECT_FALSE(exists(L"a-first"));
  EXPECT_TRUE(exists(L"b-held"));
  EXPECT_TRUE(exists(L"子键"));

  auto restored = ipc::testing::call(ipc::command_table(), "restore_shell_icon", {{"target", as_sent}}, app);
  ASSERT_TRUE(restored.reply && restored.reply->ok) << ipc::testing::error_of(restored);
  const std::string backup_said = "可用备份恢复: ";
  const auto at = text.find(backup_said);
  ASSERT_NE(at, std::string::npos) << text;
  const auto named = text.substr(at + backup_said.size());
  EXPECT_EQ(restored.reply->value.at("backupPath"), named) << "the answer named the backup the restore used";
  EXPECT_TRUE(exists(L"a-first"));
  expect_seeded(target);
}

TEST_F(ShellIconRemovalTest, EachOperationLeavesOneLogLine) {
  marsolin::testing::AppFixture fixture(marsolin::testing::Distribution::portable_manifest, "shell-icon-log");
  test_support::FakeFacts facts;
  auto app = shell_icon_app(fixture, facts);
  auto target = pc(280);
  seed(target);
  Json as_sent = {{"clsid", platform::ascii_lower(target.clsid)}, {"hive", "HKLM"}, {"registryView", "64"}};
  struct Step {
    const char* command;
    Json args;
    bool ok;
    const char* operation;
    const char* message;  // the answer's, or its error text
    bool present_after;
    int locks_after;
  };
  const Step steps[] = {
      {"remove_shell_icon",
       {{"target", as_sent}, {"mode", 2}},
       true,
       "彻底删除",
       "节点已物理删除，已锁定父级防止复活并刷新 Explorer",
       false,
       1},
      {"unlock_shell_icon",
       {{"target", as_sent}},
       true,
       "解除防复活",
       "防复活权限已解除，当前节点内容未恢复",
       false,
       0},
      {"restore_shell_icon", {{"target", as_sent}}, true, "恢复节点", "注册表节点和原始 ACL 已恢复", true, 0},
      {"remove_shell_icon", {{"target", as_sent}, {"mode", 1}}, true, "删除", "节点已删除", false, 0},
      {"remove_shell_icon", {{"target", as_sent}, {"mode", 0}}, false, "删除", "不支持的清理模式", false, 0},
  };
  std::optional<std::string> backup_path;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.args.dump());
    auto answer = ipc::testing::call(ipc::command_table(), step.command, step.args, app);
    ASSERT_TRUE(answer.reply);
    ASSERT_EQ(answer.reply->ok, step.ok) << answer.reply->value.dump();
    if (step.ok) {
      const Json& value = answer.reply->value;
      EXPECT_EQ(value.at("success"), true);
      EXPECT_EQ(value.at("message"), std::string(step.message));
      ASSERT_TRUE(value.at("backupPath").is_string()) << value.dump();
      if (!backup_path) backup_path = value.at("backupPath").get<std::string>();
      EXPECT_EQ(value.at("backupPath"), *backup_path) << "every operation names the one backup";
    } else {
      EXPECT_EQ(ipc::testing::error_of(answer), std::string(step.message));
    }
    EXPECT_EQ(present(target), step.present_after);
    EXPECT_EQ(lock_entries(namespace_sddl(target)), step.locks_after) << namespace_sddl(target);
    EXPECT_EQ(can_create_under_namespace(target), step.locks_after == 0);
    if (std::string(step.command) == "restore_shell_icon") expect_seeded(target);
  }

  // The backup folder holds the one .reg the answers named and its record.
  ASSERT_TRUE(backup_path);
  const fs::path folder = shell_icon_backup_dir(fixture.data().current());
  std::vector<std::wstring> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().wstring());
  std::sort(names.begin(), names.end());
  const fs::path reg = platform::to_wide(*backup_path);
  EXPECT_EQ(platform::ascii_lower(reg.parent_path().wstring()), platform::ascii_lower(folder.wstring()));
  EXPECT_EQ(names, (std::vector<std::wstring>{fs::path(reg).replace_extension(L".json").filename().wstring(),
                                              reg.filename().wstring()}));
  expect_backup_file(target, reg);
  auto record = platform::read_file(fs::path(reg).replace_extension(L".json"));
  ASSERT_TRUE(record);
  auto read = read_backup_record(*record);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->backup_path, *backup_path);
  EXPECT_EQ(read->target.clsid, target.clsid);
  EXPECT_EQ(lock_entries(read->namespace_acl_sddl.value_or("")), 0) << "saved before the lock went on";

  // One line per call, the refusal included, each naming its operation.
  const fs::path log = shell_icon_log_path(fixture.data().current());
  auto text = platform::read_file(log);
  ASSERT_TRUE(text);
  std::vector<Json> lines;
  for (std::size_t at = 0, end; (end = text->find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(Json::parse(text->substr(at, end - at)));
  }
  ASSERT_EQ(lines.size(), std::size(steps));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].dump());
    EXPECT_EQ(lines[i].at("operation"), std::string(steps[i].operation));
    EXPECT_EQ(lines[i].at("success"), steps[i].ok);
    EXPECT_EQ(lines[i].at("message"), std::string(steps[i].message));
    EXPECT_EQ(lines[i].at("backupPath"), steps[i].ok ? Json(*backup_path) : Json(nullptr));
  }
  fs::path out = L"C:\\marsolin-test\\shell-icon-out";
  fs::create_directories(out);
  fs::copy_file(log, out / L"shell_icons.log", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace marsolin::registry

namespace marsolin::registry {
namespace {

const std::wstring k_regedit = L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit";

// The editor's remembered key as it was, put back at the end.
class LastKeyGuard {
 public:
  LastKeyGuard() {
    if (auto key = platform::RegKey::open(HKEY_CURRENT_USER, k_regedit, KEY_READ)) {
      if (auto v = key->read_string(L"LastKey")) saved_ = *v;
    }
  }
  ~LastKeyGuard() { set(saved_); }
  static void set(const std::optional<std::wstring>& value) {
    auto key = platform::RegKey::create(HKEY_CURRENT_USER, k_regedit);
    ASSERT_TRUE(key);
    if (value) {
      ASSERT_TRUE(key->write_string(L"LastKey", *value));
    } else {
      (void)key->delete_value(L"LastKey");
    }
  }
  static std::wstring now() { return *platform::RegKey::open(HKEY_CURRENT_USER, k_regedit)->read_string(L"LastKey"); }

 private:
  std::optional<std::wstring> saved_;
};

TEST(ShellIconTools, RegistryEditorLogAndExplorer) {
  marsolin::testing::AppFixture fixture(marsolin::testing::Distribution::portable_manifest, "shell-icon-tools");
  test_support::FakeFacts facts;
  auto services = test_support::services_with(facts);
  services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture.data(), [](data_dir::DataDirectory*) {});
  // Wine's own taskkill reads the memory of every process in the prefix, and
  // the stop that takes breaks other tests' processes: a stand-in answers
  // "no editor was running" instead.
  test_support::StandInTools tools(L"shell-icon-tools");
  tools.install(L"taskkill", "record taskkill.calls\nexit 128\n");
  tools.install(L"regedit", "exit 0\n");
  tools.install(L"notepad", "exit 0\n");
  services.tools = std::shared_ptr<const platform::ToolLookup>(&tools.lookup(), [](const platform::ToolLookup*) {});
  auto app = std::make_shared<test_support::ServicesApp>(std::move(services));
  auto send = [&](const char* name, Json args) { return ipc::testing::call(ipc::command_table(), name, args, app); };
  LastKeyGuard guard;
  MadeKeys keys;
  auto clsid = test_clsid(290);
  keys.make(HKEY_LOCAL_MACHINE, k_namespace + L"\\" + wide(clsid), KEY_WOW64_32KEY);
  Json target = {{"clsid", platform::ascii_lower(clsid)}, {"hive", "HKLM"}, {"registryView", "32"}};
  const std::wstring plain = L"\\HKEY_LOCAL_MACHINE\\" + k_namespace + L"\\" + wide(clsid);

  const std::pair<std::optional<std::wstring>, std::wstring> cases[] = {
      {L"Computer\\HKEY_CURRENT_USER\\Software", L"Computer" + plain},
      {std::nullopt, L"计算机" + plain},
      {L"NoRootHere", L"计算机" + plain},
  };
  for (const auto& [before, after] : cases) {
    LastKeyGuard::set(before);
    auto answer = send("open_shell_icon_registry", {{"target", target}});
    ASSERT_TRUE(answer.reply && answer.reply->ok) << ipc::testing::error_of(answer);
    EXPECT_EQ(LastKeyGuard::now(), after);
  }
  ASSERT_EQ(facts.starts.size(), 3u);
  // The editor running before is closed each time, by its image name.
  std::string calls = tools.read(L"taskkill.calls");
  std::size_t closes = 0, lines = 0;
  for (std::size_t at = 0;
       (at = calls.find("\"args\": [\"/f\", \"/im\", \"regedit.exe\"]}\n", at)) != std::string::npos; ++at)
    ++closes;
  for (char c : calls) lines += c == '\n';
  EXPECT_EQ(closes, 3u) << calls;
  EXPECT_EQ(lines, 3u) << calls;
  EXPECT_EQ(platform::ascii_lower(facts.starts[0].program.filename().wstring()), L"regedit.exe");
  EXPECT_TRUE(facts.starts[0].program.is_absolute());
  EXPECT_EQ(facts.starts[0].flags, 0u);

  LastKeyGuard::set(L"Computer\\HKEY_CURRENT_USER");
  Json missing = {{"clsid", test_clsid(291)}, {"hive", "HKLM"}, {"registryView", "32"}};
  EXPECT_TRUE(ipc::testing::error_of(send("open_shell_icon_registry", {{"target", missing}}))
                  .starts_with("打开目标注册表节点失败: "));
  EXPECT_EQ(LastKeyGuard::now(), L"Computer\\HKEY_CURRENT_USER");
  EXPECT_EQ(facts.starts.size(), 3u);

  auto log = shell_icon_log_path(fixture.data().current());
  ASSERT_FALSE(fs::exists(log));
  auto opened = send("open_shell_icon_log", Json::object());
  ASSERT_TRUE(opened.reply && opened.reply->ok) << ipc::testing::error_of(opened);
  EXPECT_TRUE(fs::exists(log));
  ASSERT_EQ(facts.starts.size(), 4u);
  EXPECT_EQ(platform::ascii_lower(facts.starts[3].program.filename().wstring()), L"notepad.exe");
  EXPECT_NE(facts.starts[3].command_line.find(log.wstring()), std::wstring::npos);

  auto refreshed = send("restart_explorer", Json::object());
  ASSERT_TRUE(refreshed.reply && refreshed.reply->ok) << ipc::testing::error_of(refreshed);
  EXPECT_TRUE(refreshed.reply->value.is_null());
}

// The command runs on the main thread: a taskkill that does not end is ended
// with what it started, the command answers, and no editor starts over it.
// (Its sleep outlasts the limit many times, yet ends, so a missing limit
// shows as a started editor rather than as a hung test.)
TEST(ShellIconTools, AHungTaskkillIsEndedAndNoEditorStarts) {
  test_support::FakeFacts facts;
  auto services = test_support::services_with(facts);
  test_support::StandInTools tools(L"shell-icon-hung");
  tools.install(L"taskkill", "write-pid taskkill.pid\nspawn-holder 600000 holder.pid\nsleep 90000\n");
  tools.install(L"regedit", "exit 0\n");
  services.tools = std::shared_ptr<const platform::ToolLookup>(&tools.lookup(), [](const platform::ToolLookup*) {});
  auto app = std::make_shared<test_support::ServicesApp>(std::move(services));
  LastKeyGuard guard;
  MadeKeys keys;
  auto clsid = test_clsid(292);
  keys.make(HKEY_LOCAL_MACHINE, k_namespace + L"\\" + wide(clsid), KEY_WOW64_32KEY);
  Json target = {{"clsid", clsid}, {"hive", "HKLM"}, {"registryView", "32"}};

  auto answer = ipc::testing::call(ipc::command_table(), "open_shell_icon_registry", {{"target", target}}, app);
  EXPECT_EQ(ipc::testing::error_of(answer), "关闭已有注册表编辑器失败，无法定位到目标节点");
  EXPECT_TRUE(facts.starts.empty());
  for (const wchar_t* pid : {L"taskkill.pid", L"holder.pid"}) {
    ASSERT_FALSE(tools.read(pid).empty()) << "the tree was not complete at the limit";
    EXPECT_TRUE(test_support::process_gone(tools.read(pid)));
  }
}

}  // namespace
}  // namespace marsolin::registry
