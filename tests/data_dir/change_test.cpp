#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "core/json.h"
#include "data_dir/data_dir.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "runtime/portable_files.h"
#include "support/app_fixture.h"
#include "support/fixture.h"
#include "../ipc/call.h"

namespace marsolin::data_dir {
namespace {

namespace fs = std::filesystem;
using runtime::path_text;
using testing::AppFixture;
using testing::Distribution;
using testing::read_text;
using testing::write_text;

constexpr const char* k_nesting = "新的数据目录不能选择当前数据目录本身、其子目录或父目录，请选择一个独立的空文件夹。";

ipc::Reply change_to(AppFixture& f, const std::string& path) {
  auto a = ipc::testing::call(ipc::command_table(), "set_data_directory", Json{{"path", path}}, f.app());
  EXPECT_TRUE(a.reply.has_value());
  return a.reply.value_or(ipc::Reply::reject("no answer"));
}

// What moves with the data directory: the six data items, the two
// folder-migration records and the journals of moves left in a phase.
const std::wstring_view k_moving[] = {L"install_history.json",
                                      L"leftover_whitelist.json",
                                      L"logs",
                                      L"reg_backups",
                                      L"disk_growth_snapshots",
                                      L"driver_backups",
                                      L"migration_records.json",
                                      L"custom_folders.json",
                                      L"migration_journals"};

// Fills every item that moves with the data directory, and one that does not.
void fill_data(const fs::path& dir) {
  for (std::wstring_view name : k_moving) {
    if (name.ends_with(L".json")) {
      write_text(dir / name, "content of " + platform::to_utf8(name));
    } else {
      write_text(dir / name / L"inner" / L"file.txt", "inside " + platform::to_utf8(name));
    }
  }
  write_text(dir / L"system_slim_winsxs.json", "a cache that stays");
}

TEST(SetDataDirectory, RefusesWithoutTouchingAnything) {
  AppFixture f(Distribution::installed_uninstaller, "chg");
  fs::path current = f.data().current();
  write_text(f.root() / L"not empty" / L".hidden", "");
  ASSERT_TRUE(::SetFileAttributesW((f.root() / L"not empty" / L".hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
  write_text(f.root() / L"a file", "");
  fs::path system_link = f.root() / L"system link";
  testing::make_dir_link(L"C:\\windows\\system32", system_link);
  const std::string refused_place = "新的数据目录不能放在这里（位于受保护位置 ";
  struct Case {
    std::string path;
    std::string error_start;
  };
  const Case cases[] = {
      {path_text(current / L"inside"), k_nesting},
      {path_text(current / L"inside" / L"deeper"), k_nesting},
      {path_text(f.legacy_base()), k_nesting},
      {path_text(current.parent_path().parent_path()), k_nesting},
      {path_text(f.root() / L"not empty"), "新的数据目录必须是空文件夹，避免把非 Corvalde 数据混入迁移流程。"},
      {path_text(f.root() / L"a file"), "新的数据目录不是文件夹: " + path_text(f.root() / L"a file")},
      {"relative\\folder", "新的数据目录必须是完整的绝对路径"},
      {"D:relative", "新的数据目录必须是完整的绝对路径"},
      // Where only administrators write, as a move's target is refused.
      {"C:\\Windows\\System32\\marsolin-data-x", refused_place},
      {"C:\\Program Files\\marsolin-data-x", refused_place},
      {"c:/programdata/marsolin-data-x", refused_place},
      {path_text(system_link / L"marsolin-data-x"), refused_place},
  };
  std::string config_before = read_text(f.legacy_base() / L"config" / L"config.json");
  for (const auto& c : cases) {
    auto reply = change_to(f, c.path);
    ASSERT_FALSE(reply.ok) << c.path;
    EXPECT_TRUE(reply.value.get<std::string>().starts_with(c.error_start)) << reply.value.get<std::string>();
  }
  EXPECT_EQ(f.data().current(), current);
  EXPECT_EQ(read_text(f.legacy_base() / L"config" / L"config.json"), config_before);
  EXPECT_FALSE(platform::path_exists(current / L"inside"));
  for (const wchar_t* made : {L"C:\\Windows\\System32\\marsolin-data-x", L"C:\\Program Files\\marsolin-data-x",
                              L"C:\\ProgramData\\marsolin-data-x"}) {
    EXPECT_FALSE(platform::path_exists(made)) << platform::to_utf8(made);
  }
}

TEST(SetDataDirectory, ChoosingTheCurrentFolderAgainChangesNothing) {
  AppFixture f(Distribution::installed_uninstaller, "chg");
  fs::path current = f.data().current();
  for (std::string again : {path_text(current), path_text(current) + "\\", path_text(current) + "/"}) {
    std::replace(again.begin() + 3, again.end(), '\\', '/');
    auto reply = change_to(f, again);
    ASSERT_TRUE(reply.ok) << again << " " << reply.value.dump();
    EXPECT_EQ(reply.value, "数据目录已更改为: " + path_text(current));
    EXPECT_EQ(f.data().current(), current);
  }
}

TEST(SetDataDirectory, MovesTheItemsAndTheRecordsIntoANewFolder) {
  AppFixture f(Distribution::installed_uninstaller, "chg");
  fs::path old_dir = f.data().current();
  fill_data(old_dir);
  // A neighbour whose name merely starts like the current folder is no nesting.
  fs::path target = old_dir.parent_path() / L"data2" / L"新目录";
  auto reply = change_to(f, path_text(target));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, "数据目录已更改为: " + path_text(target));
  EXPECT_EQ(f.data().current(), target);
  for (std::wstring_view name : k_moving) {
    fs::path probe = name.ends_with(L".json") ? fs::path(name) : fs::path(name) / L"inner" / L"file.txt";
    EXPECT_EQ(read_text(target / probe), read_text(old_dir / probe)) << platform::to_utf8(name);
  }
  EXPECT_FALSE(platform::path_exists(target / L"system_slim_winsxs.json"));
  EXPECT_TRUE(platform::path_exists(old_dir / L"install_history.json"));  // the old folder keeps everything
  EXPECT_EQ(read_text(f.legacy_base() / L"config" / L"config.json"),
            data_dir_config_text({path_text(target), std::nullopt}));
  f.reset_data_dir();
  EXPECT_EQ(f.data().current(), target);
}

TEST(SetDataDirectory, ALinkLeftBehindIsNamedInTheAnswer) {
  AppFixture f(Distribution::installed_uninstaller, "chg");
  fs::path old_dir = f.data().current();
  fill_data(old_dir);
  write_text(f.root() / L"elsewhere" / L"x.txt", "x");
  fs::path inner_link = old_dir / L"logs" / L"linked";
  testing::make_dir_link(f.root() / L"elsewhere", inner_link);
  fs::path target = f.root() / L"target";
  auto reply = change_to(f, path_text(target));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, "数据目录已更改为: " + path_text(target) + "（未复制的链接: " + path_text(inner_link) + "）");
  EXPECT_FALSE(platform::path_exists(target / L"logs" / L"linked"));
  EXPECT_EQ(f.data().current(), target);
}

// An item that is itself a link is not copied, not even read through: the
// user can point it at anything, and the copy may run elevated.
TEST(SetDataDirectory, ALinkedItemIsLeftOutAndNamed) {
  AppFixture f(Distribution::installed_uninstaller, "chg");
  fs::path old_dir = f.data().current();
  fill_data(old_dir);
  ASSERT_FALSE(platform::remove_tree(old_dir / L"reg_backups"));
  write_text(f.root() / L"elsewhere" / L"secret.reg", "not the program's");
  testing::make_dir_link(f.root() / L"elsewhere", old_dir / L"reg_backups");
  fs::path target = f.root() / L"target";
  auto reply = change_to(f, path_text(target));
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value,
            "数据目录已更改为: " + path_text(target) + "（未复制的链接: " + path_text(old_dir / L"reg_backups") + "）");
  EXPECT_FALSE(platform::path_exists(target / L"reg_backups"));
  EXPECT_EQ(read_text(target / L"logs" / L"inner" / L"file.txt"), "inside logs");  // the others came
  EXPECT_EQ(read_text(target / L"custom_folders.json"), "content of custom_folders.json");
  EXPECT_EQ(read_text(f.root() / L"elsewhere" / L"secret.reg"), "not the program's");
  EXPECT_EQ(f.data().current(), target);
}

TEST(SetDataDirectory, MissingCurrentFolderIsNotCopied) {
  AppFixture f(Distribution::installed_uninstaller, "chg");
  fs::path old_dir = f.data().current();
  ASSERT_FALSE(platform::remove_tree(old_dir));
  fs::path target = f.root() / L"fresh";
  ASSERT_TRUE(change_to(f, path_text(target)).ok);
  EXPECT_TRUE(platform::is_folder(target));
  EXPECT_FALSE(*platform::folder_has_entries(target));
}

TEST(SetDataDirectory, CopyFailureLeavesTheOldFolderInUse) {
  AppFixture f(Distribution::installed_uninstaller, "chg");
  fs::path old_dir = f.data().current();
  fill_data(old_dir);
  fs::path locked = old_dir / L"reg_backups" / L"inner" / L"file.txt";
  fs::path target = f.root() / L"target";
  std::string config_before = read_text(f.legacy_base() / L"config" / L"config.json");
  {
    testing::LockedFile lock(locked);
    auto reply = change_to(f, path_text(target));
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.value.get<std::string>().starts_with("复制文件 " + path_text(locked) + " 失败: "))
        << reply.value.dump();
  }
  EXPECT_EQ(f.data().current(), old_dir);
  EXPECT_EQ(read_text(f.legacy_base() / L"config" / L"config.json"), config_before);
  EXPECT_TRUE(platform::path_exists(target / L"logs" / L"inner" / L"file.txt"));  // third item arrived
  EXPECT_FALSE(platform::path_exists(target / L"disk_growth_snapshots"));
}

TEST(SetDataDirectory, PortableOwnFolderIsRecordedRelative) {
  AppFixture f(Distribution::portable_marker, "chg");
  fs::path config = f.exe_dir / L"config" / L"config.json";
  ASSERT_TRUE(change_to(f, path_text(f.root() / L"elsewhere")).ok);
  EXPECT_EQ(read_text(config), data_dir_config_text({path_text(f.root() / L"elsewhere"), std::nullopt}));
  ASSERT_FALSE(platform::remove_tree(f.portable_data()));
  ASSERT_TRUE(change_to(f, path_text(f.portable_data())).ok);
  EXPECT_EQ(read_text(config), data_dir_config_text({"data", "relative"}));
}

}  // namespace
}  // namespace marsolin::data_dir
