// Shell-icon backups: the program's own copy of the key (in the form reg
// import reads, Wine's own reg the oracle), the records and their reading,
// and which record a removal reuses, renames and tidies away.
#include <windows.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/case_fold.h"
#include "platform/key_security.h"
#include "platform/local_time.h"
#include "reg_fixture.h"
#include "scanner/registry/shell_icon_access.h"
#include "scanner/registry/shell_icon_backup.h"
#include "scanner/registry/shell_icon_rules.h"
#include "shell_icon_fixture.h"
#include "support/stand_in.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::wstring k_namespace = wide(std::string(k_my_computer_namespace));

std::string utf16le(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

ShellIconTarget my_computer(const std::string& clsid, const char* hive = "HKCU", const char* view = "default") {
  return ShellIconTarget{clsid, hive, view, ShellEntryKind::my_computer};
}

ShellIconTarget navigation(const std::string& clsid) {
  return ShellIconTarget{clsid, "HKCU", "default", ShellEntryKind::navigation_pane};
}

std::string text_of(const fs::path& p) { return platform::to_utf8(p.wstring()); }

// A .reg file as reg exports the target's key, with a value telling it apart.
std::string export_text(const ShellIconTarget& t, const std::wstring& marker) {
  return "\xFF\xFE" + utf16le(L"Windows Registry Editor Version 5.00\r\n\r\n[" + wide(shell_icon_key_path(t)) +
                              L"]\r\n\"laid\"=\"" + marker + L"\"\r\n\r\n");
}

class ShellIconBackupTest : public ::testing::Test {
 protected:
  ShellIconBackupTest() : scratch_(L"shell-icon-backup") { folder_ = scratch_ / L"reg_backups" / L"shell_icons"; }

  ShellIconBackups backups() {
    ShellIconBackupPlaces places;
    places.folder = folder_;
    places.now = [this] { return now_; };
    return ShellIconBackups(std::move(places));
  }
  // A record laid by hand, with its .reg file when `with_reg` (the export of
  // the record's target, its marker the stem).
  fs::path lay(const std::wstring& stem, ShellIconBackup record, bool with_reg) {
    fs::create_directories(folder_);
    fs::path reg = folder_ / (stem + L".reg");
    if (record.backup_path.empty()) record.backup_path = text_of(reg);
    if (with_reg) write_text(platform::to_wide(record.backup_path), export_text(record.target, stem));
    write_text(folder_ / (stem + L".json"), backup_record_text(record));
    return reg;
  }

  test_support::ScratchFolder scratch_;
  fs::path folder_;
  std::string now_ = "2026-03-01T10:00:00+08:00";
  MadeKeys keys_;
};

// The program reads the key itself, in the target's view, and writes it as
// reg export would: Wine's reg import of the file puts the key back.
TEST_F(ShellIconBackupTest, TheProgramCopiesTheKeyAsRegImportReadsIt) {
  auto clsid = test_clsid(1);
  const std::wstring node = k_namespace + L"\\" + wide(clsid);
  auto made = keys_.make(HKEY_CURRENT_USER, node);
  ASSERT_TRUE(made.write_string(L"", L"网盘 — 测试"));
  add_odd_values(node + L"\\子键");
  const auto before = tree_text(HKEY_CURRENT_USER, node);
  auto file = scratch_ / L"export.reg";
  auto exported = backups().export_key(my_computer(clsid), file);
  ASSERT_TRUE(exported) << exported.error();
  auto bytes = platform::read_file(file);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->substr(0, 2), "\xFF\xFE");
  auto lines = reg_file_lines(file);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Windows Registry Editor Version 5.00");
  EXPECT_EQ(lines[2], "[HKEY_CURRENT_USER\\" + std::string(k_my_computer_namespace) + "\\" + clsid + "]");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "@=\"网盘 — 测试\""), lines.end());
  ASSERT_TRUE(platform::delete_key_tree(HKEY_CURRENT_USER, node));
  reg_ok({L"import", file.wstring()});
  EXPECT_EQ(tree_text(HKEY_CURRENT_USER, node), before);

  // The 32-bit view of the machine reaches WOW6432Node, and only there.
  auto thirty_two = test_clsid(2);
  EXPECT_TRUE(keys_.make(HKEY_LOCAL_MACHINE, k_namespace + L"\\" + wide(thirty_two), KEY_WOW64_32KEY)
                  .write_string(L"", L"thirty-two"));
  auto behind = platform::RegKey::open(
      HKEY_LOCAL_MACHINE,
      L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\" +
          wide(thirty_two),
      KEY_READ | KEY_WOW64_64KEY);
  ASSERT_TRUE(behind);
  auto file32 = scratch_ / L"export32.reg";
  ASSERT_TRUE(backups().export_key(my_computer(thirty_two, "HKLM", "32"), file32));
  auto lines32 = reg_file_lines(file32);
  ASSERT_GE(lines32.size(), 3u);
  EXPECT_EQ(lines32[2], "[HKEY_LOCAL_MACHINE\\" + std::string(k_my_computer_namespace) + "\\" + thirty_two + "]");
  EXPECT_NE(std::find(lines32.begin(), lines32.end(), "@=\"thirty-two\""), lines32.end());
  auto missing = backups().export_key(my_computer(thirty_two, "HKLM", "64"), scratch_ / L"export64.reg");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("导出注册表备份失败: ")) << missing.error();
  EXPECT_GT(missing.error().size(), std::string("导出注册表备份失败: ").size());
  EXPECT_FALSE(fs::exists(scratch_ / L"export64.reg")) << "no copy, no file";
}

TEST_F(ShellIconBackupTest, RecordsReadByTheirRules) {
  auto target = my_computer(test_clsid(5));
  ShellIconBackup full{target,
                       "C:\\b\\x.reg",
                       "O:BAG:BAD:(A;;KA;;;BA)",
                       "O:SYG:SYD:(A;;KR;;;WD)",
                       4294967295u,
                       "2026-03-01T10:00:00.123+08:00"};
  auto text = backup_record_text(full);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.substr(0, 15), "{\n  \"target\": {");
  auto back = read_backup_record(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(backup_record_text(*back), text);

  auto with = [](std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::pair<std::string, bool> cases[] = {
      {with(text, "\"createdAt\"", "\"extra\": [1], \"createdAt\""), true},
      {with(text, "\"createdAt\"", "\"made\""), false},
      {with(text, "\"backupPath\"", "\"path\""), false},
      {with(text, "4294967295", "4294967296"), false},
      {with(text, "4294967295", "-1"), false},
      {with(text, "4294967295", "1.5"), false},
      {with(text, "\"O:SYG:SYD:(A;;KR;;;WD)\"", "7"), false},
      {text + "\r\n\t ", true},
      {text + "x", false},
      {with(text, "\"myComputer\"", "{\"navigationPane\": null}"), true},
  };
  for (const auto& [variant, readable] : cases)
    EXPECT_EQ(static_cast<bool>(read_backup_record(variant)), readable) << variant;
  auto bare =
      read_backup_record(R"({"target":["{A}","HKCU","default"],"backupPath":"p","createdAt":"t","aclSddl":null})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->namespace_acl_sddl);
  EXPECT_FALSE(bare->navigation_pin_value);
  EXPECT_FALSE(bare->acl_sddl);
}

TEST_F(ShellIconBackupTest, ListingKeepsTheTargetsRecordsOldestFirst) {
  auto target = my_computer(test_clsid(6));
  EXPECT_TRUE(backups().list(target)->empty());
  EXPECT_FALSE(fs::exists(folder_)) << "listing creates nothing";
  auto record = [&](std::string created, ShellIconTarget t) {
    return ShellIconBackup{std::move(t), "", std::nullopt, std::nullopt, std::nullopt, std::move(created)};
  };
  lay(L"b", record("2026-11-01T00:00:00+08:00", target), true);
  lay(L"a", record("2026-02-01T00:00:00+08:00", target), false);
  lay(L"c", record("2026-05-01T00:00:00+08:00", target), true);
  auto lower = target;
  lower.clsid = platform::ascii_lower(target.clsid);
  lay(L"d", record("2026-01-01T00:00:00+08:00", lower), true);
  lay(L"e", record("2026-01-01T00:00:00+08:00", my_computer(target.clsid, "HKLM", "64")), true);
  lay(L"f", record("2026-01-01T00:00:00+08:00", navigation(target.clsid)), true);
  fs::rename(folder_ / L"f.json", folder_ / L"f.JSON");
  write_text(folder_ / L"g.txt", backup_record_text(record("2026-01-01T00:00:00+08:00", target)));
  write_text(folder_ / L"h.json", "{not json");
  auto listed = backups().list(target);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> created;
  for (const auto& r : *listed) created.push_back(r.created_at);
  EXPECT_EQ(created, (std::vector<std::string>{"2026-02-01T00:00:00+08:00", "2026-05-01T00:00:00+08:00",
                                               "2026-11-01T00:00:00+08:00"}));
}

// The This-PC entry of the cases: a real key under HKCU's NameSpace key.
struct ThisPc {
  ShellIconTarget target;
  platform::RegKey node, name_space;
};

class ShellIconReuseTest : public ShellIconBackupTest {
 protected:
  ThisPc entry(unsigned n) {
    auto clsid = test_clsid(n);
    EXPECT_TRUE(keys_.make(HKEY_CURRENT_USER, k_namespace + L"\\" + wide(clsid)).write_string(L"", L"Drive"));
    auto node = platform::RegKey::open(HKEY_CURRENT_USER, k_namespace + L"\\" + wide(clsid),
                                       KEY_READ | WRITE_DAC | WRITE_OWNER);
    auto ns = open_namespace_parent(HKEY_CURRENT_USER, 0, KEY_READ | WRITE_DAC | WRITE_OWNER);
    EXPECT_TRUE(node && ns);
    return ThisPc{my_computer(clsid), std::move(*node), std::move(*ns)};
  }
  Result<ShellIconBackup> remove(const ThisPc& e) {
    return backups().create_my_computer_backup(e.target, e.node.get(), e.name_space.get(), HKEY_CURRENT_USER, 0);
  }
  // The marker of a laid export, or the default value of a real one.
  static std::string marker_of(const fs::path& reg) {
    if (!fs::exists(reg)) return "(none)";
    for (const auto& line : reg_file_lines(reg)) {
      for (std::string prefix : {"\"laid\"=\"", "@=\""}) {
        if (line.starts_with(prefix) && line.ends_with("\"")) {
          return line.substr(prefix.size(), line.size() - prefix.size() - 1);
        }
      }
    }
    return "(unreadable)";
  }
  fs::path canonical(const ShellIconTarget& t) { return canonical_backup_path(folder_, t); }
  ShellIconBackup old_record(const ShellIconTarget& t, std::string created, std::string path = "") {
    return ShellIconBackup{
        t, std::move(path), "O:BAG:BAD:(A;;KA;;;BA)", "O:BAG:BAD:(A;;KR;;;WD)", std::nullopt, std::move(created)};
  }
  std::vector<std::wstring> names() {
    std::vector<std::wstring> out;
    for (const auto& e : fs::directory_iterator(folder_)) out.push_back(e.path().filename().wstring());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ShellIconReuseTest, FirstRemovalExportsThenLaterOnesReuse) {
  auto e = entry(10);
  auto first = remove(e);
  ASSERT_TRUE(first) << first.error();
  std::wstring stem = L"shell_icon_my_computer_HKCU_default_" + wide(e.target.clsid.substr(1, 36));
  EXPECT_EQ(first->backup_path, text_of(folder_ / (stem + L".reg")));
  EXPECT_EQ(canonical(e.target), folder_ / (stem + L".reg"));
  EXPECT_EQ(*first->acl_sddl, *platform::read_key_sddl(e.node.get()));
  EXPECT_EQ(*first->namespace_acl_sddl, *platform::read_key_sddl(e.name_space.get()));
  EXPECT_FALSE(first->navigation_pin_value);
  EXPECT_EQ(first->created_at, now_);
  EXPECT_EQ(names(), (std::vector<std::wstring>{stem + L".json", stem + L".reg"}));
  EXPECT_EQ(marker_of(canonical(e.target)), "Drive") << "the key was copied";

  // With its .reg there, the second removal exports nothing and keeps the first time.
  write_text(canonical(e.target), export_text(e.target, L"first"));
  now_ = "2026-09-09T09:09:09+08:00";
  auto second = remove(e);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->created_at, "2026-03-01T10:00:00+08:00");
  EXPECT_EQ(*platform::read_file(canonical(e.target)), export_text(e.target, L"first"));
}

TEST_F(ShellIconReuseTest, ReuseRenameAndTidyUp) {
  enum class Reg { none, own, empty, not_reg };
  struct Laid {
    std::wstring stem;
    std::string created;
    bool at_canonical;
    Reg reg;
  };
  struct Case {
    const char* what;
    std::vector<Laid> records;       // laid before the removal
    Reg orphan;                      // a .reg at the canonical name that no record names
    std::string kept_created;        // createdAt of the record in force
    std::string kept_marker;         // whose export the canonical .reg holds
    std::vector<std::wstring> left;  // files besides the canonical pair
  };
  const Case cases[] = {
      {"old name with its file, none at the canonical name: moved there, the old record goes",
       {{L"older", "2026-01-01T00:00:00+08:00", false, Reg::own}},
       Reg::none,
       "2026-01-01T00:00:00+08:00",
       "older",
       {}},
      {"canonical record without its .reg beside an older one with it: the older one is reused",
       {{L"canon", "2026-02-01T00:00:00+08:00", true, Reg::none},
        {L"older", "2026-01-01T00:00:00+08:00", false, Reg::own}},
       Reg::none,
       "2026-01-01T00:00:00+08:00",
       "older",
       {}},
      {"canonical record with its .reg: reused, the others tidied away",
       {{L"older", "2026-01-01T00:00:00+08:00", false, Reg::own},
        {L"canon", "2026-02-01T00:00:00+08:00", true, Reg::own}},
       Reg::none,
       "2026-02-01T00:00:00+08:00",
       "canon",
       {}},
      {"only record names a .reg that is gone: a new export, the old record stays",
       {{L"older", "2026-01-01T00:00:00+08:00", false, Reg::none}},
       Reg::none,
       "2026-03-01T10:00:00+08:00",
       "Drive",
       {L"older.json"}},
      {"old name with its file and a stray .reg at the canonical name: the record keeps its own export",
       {{L"older", "2026-01-01T00:00:00+08:00", false, Reg::own}},
       Reg::own,
       "2026-01-01T00:00:00+08:00",
       "older",
       {}},
      {"canonical record whose .reg is empty beside an older good one: the good one is reused",
       {{L"canon", "2026-02-01T00:00:00+08:00", true, Reg::empty},
        {L"older", "2026-01-01T00:00:00+08:00", false, Reg::own}},
       Reg::none,
       "2026-01-01T00:00:00+08:00",
       "older",
       {}},
      {"only record's .reg is empty or no export: a new export, the old pair stays",
       {{L"empty", "2026-01-01T00:00:00+08:00", false, Reg::empty},
        {L"zeros", "2026-01-02T00:00:00+08:00", false, Reg::not_reg}},
       Reg::none,
       "2026-03-01T10:00:00+08:00",
       "Drive",
       {L"empty.json", L"empty.reg", L"zeros.json", L"zeros.reg"}},
  };
  unsigned n = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    auto e = entry(n++);
    fs::path canon = canonical(e.target);
    std::wstring canon_stem = canon.stem().wstring();
    auto bytes_of = [&](Reg reg, const std::wstring& marker) {
      return reg == Reg::own     ? export_text(e.target, marker)
             : reg == Reg::empty ? std::string()
                                 : std::string(64, '\0');
    };
    for (const auto& laid : c.records) {
      auto reg = lay(laid.at_canonical ? canon_stem : laid.stem, old_record(e.target, laid.created), false);
      if (laid.reg != Reg::none) write_text(reg, bytes_of(laid.reg, laid.stem));
    }
    if (c.orphan != Reg::none) write_text(canon, bytes_of(c.orphan, L"stray"));
    auto done = remove(e);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->created_at, c.kept_created);
    EXPECT_EQ(done->backup_path, text_of(canon));
    EXPECT_EQ(marker_of(canon), c.kept_marker);
    std::vector<std::wstring> expected = c.left;
    expected.push_back(canon_stem + L".json");
    expected.push_back(canon_stem + L".reg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
  }
}

// Records are input: one of this target naming another's files never takes
// them with it when it is tidied away.
TEST_F(ShellIconReuseTest, TidyUpKeepsWhatAnotherRecordNames) {
  auto e = entry(35);
  auto other = my_computer(test_clsid(36));
  fs::path other_reg = lay(canonical(other).stem().wstring(), old_record(other, "2026-01-01T00:00:00+08:00"), true);
  fs::path other_json = fs::path(other_reg).replace_extension(L".json");
  auto own = lay(canonical(e.target).stem().wstring(), old_record(e.target, "2026-02-01T00:00:00+08:00"), true);
  // A stray record of this target, naming the other target's export.
  lay(L"stray", old_record(e.target, "2026-03-01T00:00:00+08:00", text_of(other_reg)), false);
  auto done = remove(e);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->created_at, "2026-02-01T00:00:00+08:00");
  EXPECT_EQ(marker_of(own), platform::to_utf8(canonical(e.target).stem().wstring()));
  EXPECT_EQ(marker_of(other_reg), platform::to_utf8(canonical(other).stem().wstring()));
  EXPECT_TRUE(fs::exists(other_json));
  EXPECT_FALSE(fs::exists(folder_ / L"stray.json"));
  EXPECT_EQ(backups().list(other)->size(), 1u);
}

TEST_F(ShellIconReuseTest, TidyUpLeavesWhatLiesOutsideTheFolder) {
  auto e = entry(30);
  fs::path outside = scratch_ / L"outside" / L"victim.reg";
  fs::create_directories(outside.parent_path());
  write_text(outside, "keep me");
  write_text(scratch_ / L"outside" / L"victim.json", "keep me too");
  // The older record names the outside file; it is neither reused nor deleted.
  lay(L"foreign", old_record(e.target, "2026-01-01T00:00:00+08:00", text_of(outside)), false);
  auto canon = canonical(e.target);
  auto own = old_record(e.target, "2026-02-01T00:00:00+08:00");
  own.namespace_acl_sddl.reset();
  lay(canon.stem().wstring(), own, true);
  auto done = remove(e);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->created_at, "2026-02-01T00:00:00+08:00");
  EXPECT_EQ(marker_of(canon), platform::to_utf8(canon.stem().wstring())) << "reused, not copied again";
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(scratch_ / L"outside" / L"victim.json"));
  // A record without the NameSpace key's ACL gets it now.
  EXPECT_EQ(*done->namespace_acl_sddl, *platform::read_key_sddl(e.name_space.get()));
  EXPECT_EQ(read_backup_record(*platform::read_file(folder_ / (canon.stem().wstring() + L".json")))->namespace_acl_sddl,
            done->namespace_acl_sddl);
}

TEST_F(ShellIconReuseTest, NavigationPaneKeepsTheSavedPin) {
  auto target = navigation(test_clsid(40));
  auto key = keys_.make(HKEY_CURRENT_USER, wide(std::string(k_classes_clsid)) + L"\\" + wide(target.clsid));
  auto first = backups().create_navigation_pane_backup(target, key.get(), 1);
  ASSERT_TRUE(first) << first.error();
  const auto copied = platform::read_file(platform::to_wide(first->backup_path));
  ASSERT_TRUE(copied);
  EXPECT_EQ(first->navigation_pin_value, 1u);
  EXPECT_FALSE(first->namespace_acl_sddl);
  EXPECT_EQ(*first->acl_sddl, *platform::read_key_sddl(key.get()));
  const std::pair<std::uint32_t, std::uint32_t> steps[] = {{0, 1}, {2, 2}, {0, 2}};
  for (const auto& [read_now, saved] : steps) {
    now_ = "2027-01-01T00:00:00+08:00";
    auto again = backups().create_navigation_pane_backup(target, key.get(), read_now);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->navigation_pin_value, saved) << read_now;
    EXPECT_EQ(again->created_at, "2026-03-01T10:00:00+08:00");
    auto listed = backups().list(target);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().navigation_pin_value, saved);
  }
  EXPECT_EQ(platform::read_file(platform::to_wide(first->backup_path)).value(), *copied) << "copied once";
}

// Left for the driver, whose Python reads them with json and datetime.
TEST(ShellIconRecordsForPython, WrittenForTheDriver) {
  fs::path out = L"C:\\marsolin-test\\shell-icon-out";
  fs::create_directories(out);
  ShellIconBackups writer(ShellIconBackupPlaces{out, {}, nullptr});
  ShellIconBackup nav{
      navigation(test_clsid(50)),   text_of(out / L"nav.reg"), "O:BAG:BAD:(A;;KA;;;BA)", std::nullopt, 1u,
      platform::rfc3339_local_now()};
  ASSERT_TRUE(writer.write_record(out / L"nav.reg", nav));
  ShellIconBackup pc{my_computer(test_clsid(51), "HKLM", "32"),
                     text_of(out / L"网盘.reg"),
                     "O:BAG:BAD:(A;;KA;;;BA)",
                     "O:SYG:SYD:(D;;DCLCSD;;;WD)",
                     std::nullopt,
                     "2026-03-01T10:00:00.123456789+08:00"};
  ASSERT_TRUE(writer.write_record(out / L"网盘.reg", pc));
}

}  // namespace
}  // namespace marsolin::registry
