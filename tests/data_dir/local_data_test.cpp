#include <gtest/gtest.h>

#include "core/json.h"
#include "data_dir/data_dir.h"
#include "data_dir/local_data.h"
#include "platform/files.h"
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

Json call_ok(AppFixture& f, const std::string& name, Json args = Json::object()) {
  auto a = ipc::testing::call(ipc::command_table(), name, std::move(args), f.app());
  EXPECT_TRUE(a.reply && a.reply->ok) << name << ": " << ipc::testing::error_of(a);
  return a.reply ? a.reply->value : Json();
}

const Json* item_of(const Json& list, const std::string& id) {
  for (const auto& item : list) {
    if (item["id"] == id) return &item;
  }
  return nullptr;
}

TEST(SnapshotNames, BelongToDrives) {
  const std::pair<const char*, std::optional<char>> cases[] = {
      {"disk_growth_20250101_120000.json", 'C'},
      {"disk_growth_20250101_120000.files", 'C'},
      {"d_disk_growth_20250101_120000.json", 'D'},
      {"D_DISK_GROWTH_X.JSON", 'D'},
      {"z_disk_growth_.files", 'Z'},
      {"notes.txt", std::nullopt},
      {"d_disk_growth_x.txt", std::nullopt},
      {"dd_disk_growth_x.json", std::nullopt},
      {"1_disk_growth_x.json", std::nullopt},
  };
  for (const auto& [name, drive] : cases) EXPECT_EQ(snapshot_name_drive(name), drive) << name;
}

TEST(ItemIds, Resolve) {
  const std::pair<const char*, char> drives[] = {
      {"disk_growth_snapshots", 'C'}, {"disk_growth_snapshots_D", 'D'}, {"disk_growth_snapshots_d", 'D'}};
  for (const auto& [id, drive] : drives) {
    auto ref = resolve_item_id(id);
    ASSERT_TRUE(ref && !ref->row) << id;
    EXPECT_EQ(ref->drive, drive);
  }
  for (const char* bad :
       {"disk_growth_snapshots_", "disk_growth_snapshots_1", "disk_growth_snapshots_cd", "Logs", "logs "}) {
    EXPECT_FALSE(resolve_item_id(bad)) << bad;
  }
  EXPECT_TRUE(resolve_item_id("logs"));
}

TEST(LocalData, FreshDirectory) {
  AppFixture f(Distribution::installed_uninstaller, "ld");
  fs::path data = f.data().current();
  Json list = call_ok(f, "list_clearable_data_items");
  ASSERT_EQ(list.size(), 7u);
  const char* ids[] = {
      "install_history",        "logs", "reg_backups", "shell_icon_logs", "shell_icon_backups", "driver_backups",
      "disk_growth_snapshots_c"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(list[i]["id"], ids[i]);
    EXPECT_EQ(list[i]["exists"], false);
    EXPECT_EQ(list[i]["file_count"], 0);
  }
  EXPECT_EQ(list[0].dump(), Json({{"id", "install_history"},
                                  {"label", "安装历史缓存"},
                                  {"description", "用于辅助卸载残留识别，删除后会重新学习历史安装路径。"},
                                  {"path", path_text(data / L"install_history.json")},
                                  {"item_type", "file"},
                                  {"exists", false},
                                  {"file_count", 0},
                                  {"size", 0},
                                  {"warning", "可安全清理，但卸载残留模块的历史识别信号会重新建立。"}})
                                .dump());
  EXPECT_EQ(list[3]["path"], path_text(data) + "\\logs/shell_icons.log");
  EXPECT_EQ(list[1]["warning"], nullptr);
  EXPECT_EQ(list[6]["label"], "C 盘磁盘变化分析快照");
  EXPECT_EQ(call_ok(f, "clear_local_data"), Json::array({0, 0}));
  Json all_ids = Json::array();
  for (const char* id : ids) all_ids.push_back(id);
  Json cleared = call_ok(f, "clear_selected_local_data", {{"itemIds", all_ids}});
  EXPECT_EQ(cleared,
            Json({{"deleted_files", 0}, {"freed_bytes", 0}, {"cleared_items", 7}, {"failed_items", Json::array()}}));
}

TEST(LocalData, KeptNamesBelongToTheirOwnItems) {
  AppFixture f(Distribution::installed_uninstaller, "ld");
  fs::path data = f.data().current();
  write_text(data / L"logs" / L"cleanup_1.json", "12345");
  write_text(data / L"logs" / L"older" / L"cleanup_0.json", "123");
  write_text(data / L"logs" / L"shell_icons.log", "icon log");
  write_text(data / L"reg_backups" / L"a.reg", "reg");
  write_text(data / L"reg_backups" / L"shell_icons" / L"b.reg", "shell");

  Json list = call_ok(f, "list_clearable_data_items");
  EXPECT_EQ((*item_of(list, "logs"))["file_count"], 2);
  EXPECT_EQ((*item_of(list, "logs"))["size"], 8);
  EXPECT_EQ((*item_of(list, "shell_icon_logs"))["size"], 8);
  EXPECT_EQ((*item_of(list, "reg_backups"))["file_count"], 1);
  EXPECT_EQ((*item_of(list, "shell_icon_backups"))["file_count"], 1);

  Json cleared = call_ok(f, "clear_selected_local_data", {{"itemIds", {"logs", "reg_backups"}}});
  EXPECT_EQ(cleared["deleted_files"], 3);
  EXPECT_EQ(cleared["freed_bytes"], 5 + 3 + 3);
  EXPECT_EQ(read_text(data / L"logs" / L"shell_icons.log"), "icon log");
  EXPECT_EQ(read_text(data / L"reg_backups" / L"shell_icons" / L"b.reg"), "shell");
  EXPECT_TRUE(platform::is_folder(data / L"logs"));  // the item's folder itself stays
}

TEST(LocalData, KeptNamesAreExact) {
  AppFixture f(Distribution::installed_uninstaller, "ld");
  fs::path data = f.data().current();
  write_text(data / L"reg_backups" / L"Shell_Icons" / L"c.reg", "other case");
  Json list = call_ok(f, "list_clearable_data_items");
  EXPECT_EQ((*item_of(list, "reg_backups"))["file_count"], 1);
  Json cleared = call_ok(f, "clear_selected_local_data", {{"itemIds", {"reg_backups"}}});
  EXPECT_EQ(cleared["deleted_files"], 1);
  EXPECT_FALSE(platform::path_exists(data / L"reg_backups" / L"Shell_Icons"));
}

TEST(LocalData, SnapshotsPerDrive) {
  AppFixture f(Distribution::installed_uninstaller, "ld");
  fs::path snaps = f.data().current() / L"disk_growth_snapshots";
  write_text(snaps / L"disk_growth_20250101_120000.json", "cc");
  write_text(snaps / L"disk_growth_20250101_120000.files" / L"shard_1.json", "ccc");
  write_text(snaps / L"d_disk_growth_20250101_120000.json", "d");
  write_text(snaps / L"D_DISK_GROWTH_X.JSON", "dd");
  write_text(snaps / L"notes.txt", "mine");

  Json list = call_ok(f, "list_clearable_data_items");
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[6]["id"], "disk_growth_snapshots_c");
  EXPECT_EQ(list[6]["file_count"], 2);
  EXPECT_EQ(list[6]["size"], 5);
  EXPECT_EQ(list[7]["id"], "disk_growth_snapshots_d");
  EXPECT_EQ(list[7]["label"], "D 盘磁盘变化分析快照");
  EXPECT_EQ(list[7]["description"], "用于 D 盘磁盘变化分析的增长对比基线和分片明细。");
  EXPECT_EQ(list[7]["file_count"], 2);

  Json cleared = call_ok(f, "clear_selected_local_data",
                         {{"itemIds", {"disk_growth_snapshots_D", "nope", "disk_growth_snapshots"}}});
  EXPECT_EQ(cleared["cleared_items"], 2);
  EXPECT_EQ(cleared["deleted_files"], 4);
  EXPECT_EQ(cleared["freed_bytes"], 8);
  EXPECT_EQ(cleared["failed_items"], Json::array({{{"item", "nope"}, {"reason", "未知的本地数据清理项: nope"}}}));
  EXPECT_EQ(read_text(snaps / L"notes.txt"), "mine");
  EXPECT_FALSE(platform::path_exists(snaps / L"disk_growth_20250101_120000.files"));
}

TEST(LocalData, FailuresStayWithTheirItem) {
  AppFixture f(Distribution::installed_uninstaller, "ld");
  fs::path data = f.data().current();
  write_text(data / L"driver_backups" / L"in use.bin", "busy");
  write_text(data / L"logs" / L"cleanup_1.json", "log");
  ASSERT_TRUE(platform::make_dirs(data / L"install_history.json"));

  Json list = call_ok(f, "list_clearable_data_items");
  EXPECT_EQ((*item_of(list, "install_history"))["exists"], true);
  EXPECT_EQ((*item_of(list, "install_history"))["file_count"], 0);

  testing::LockedFile lock(data / L"driver_backups" / L"in use.bin");
  Json cleared = call_ok(f, "clear_selected_local_data", {{"itemIds", {"driver_backups", "logs", "install_history"}}});
  EXPECT_EQ(cleared["cleared_items"], 1);
  EXPECT_EQ(cleared["deleted_files"], 1);
  EXPECT_EQ(cleared["freed_bytes"], 3);
  ASSERT_EQ(cleared["failed_items"].size(), 2u);
  EXPECT_EQ(cleared["failed_items"][0]["item"], "driver_backups");
  EXPECT_TRUE(cleared["failed_items"][0]["reason"].get<std::string>().starts_with(
      "删除文件 " + path_text(data / L"driver_backups" / L"in use.bin") + " 失败: "));
  EXPECT_EQ(cleared["failed_items"][1]["reason"], "清理项不是文件: " + path_text(data / L"install_history.json"));
}

TEST(LocalData, LinksInsideAreNeitherCountedNorFollowed) {
  AppFixture f(Distribution::installed_uninstaller, "ld");
  fs::path data = f.data().current();
  fs::path outside = f.root() / L"elsewhere";
  write_text(outside / L"precious.bin", "do not touch");
  ASSERT_TRUE(platform::make_dirs(f.root() / L"empty elsewhere"));
  write_text(data / L"driver_backups" / L"pkg.zip", "zip");
  write_text(data / L"driver_backups" / L"sub" / L"old.inf", "inf");
  testing::make_dir_link(outside, data / L"driver_backups" / L"top link");
  testing::make_dir_link(f.root() / L"empty elsewhere", data / L"driver_backups" / L"sub" / L"deep link");

  Json list = call_ok(f, "list_clearable_data_items");
  EXPECT_EQ((*item_of(list, "driver_backups"))["file_count"], 2);
  EXPECT_EQ((*item_of(list, "driver_backups"))["size"], 6);

  Json cleared = call_ok(f, "clear_selected_local_data", {{"itemIds", {"driver_backups"}}});
  EXPECT_EQ(read_text(outside / L"precious.bin"), "do not touch");
  EXPECT_TRUE(platform::is_folder(f.root() / L"empty elsewhere"));
  EXPECT_TRUE(platform::path_exists(data / L"driver_backups" / L"top link"));
  EXPECT_FALSE(platform::path_exists(data / L"driver_backups" / L"pkg.zip"));
  // Windows removes the deeper link with its folder; Wine cannot remove a
  // host symlink from Windows code, and the item then fails on that folder.
  if (cleared["cleared_items"] == 0) {
    EXPECT_TRUE(cleared["failed_items"][0]["reason"].get<std::string>().starts_with(
        "删除目录 " + path_text(data / L"driver_backups" / L"sub") + " 失败: "));
  }
}

TEST(LocalData, AnItemThatIsALinkClearsNothingBehindIt) {
  AppFixture f(Distribution::installed_uninstaller, "ld");
  fs::path data = f.data().current();
  fs::path outside = f.root() / L"real logs";
  write_text(outside / L"cleanup_1.json", "someone else's");
  testing::make_dir_link(outside, data / L"logs");
  Json list = call_ok(f, "list_clearable_data_items");
  EXPECT_EQ((*item_of(list, "logs"))["exists"], true);
  EXPECT_EQ((*item_of(list, "logs"))["file_count"], 0);
  Json cleared = call_ok(f, "clear_selected_local_data", {{"itemIds", {"logs"}}});
  EXPECT_EQ(cleared["cleared_items"], 1);
  EXPECT_EQ(cleared["deleted_files"], 0);
  EXPECT_EQ(call_ok(f, "clear_local_data"), Json::array({0, 0}));
  EXPECT_EQ(read_text(outside / L"cleanup_1.json"), "someone else's");
}

// Puts a host symlink to `target` in the place of `folder`, whose content
// moves to "<folder>.away": Windows code cannot make a link under Wine.
bool swap_for_link(const fs::path& folder, const fs::path& target) {
  std::string from = testing::unix_path_of(folder), to = testing::unix_path_of(target);
  return testing::run_host_program("/bin/mv", {from, from + ".away"}) == 0 &&
         testing::run_host_program("/bin/ln", {"-s", to, from}) == 0;
}

void plant_outside(const fs::path& outside, const std::vector<fs::path>& names) {
  for (const auto& name : names) {
    write_text(outside / name / L"keep.txt", "someone else's");
    write_text(outside / name / L"inner" / L"keep2.txt", "someone else's");
  }
}

void expect_untouched(const fs::path& outside, const std::vector<fs::path>& names) {
  for (const auto& name : names) {
    EXPECT_EQ(read_text(outside / name / L"keep.txt"), "someone else's") << path_text(name);
    EXPECT_EQ(read_text(outside / name / L"inner" / L"keep2.txt"), "someone else's") << path_text(name);
  }
}

// The item's folder swapped for a link after the judge found its entry and
// before the removal opens it: the walk leads outside, where nothing goes.
TEST(LocalData, AnItemFolderSwappedForALinkBeforeTheWalkRemovesNothingOutside) {
  if (!testing::running_under_wine()) GTEST_SKIP() << "the swap is made from the Linux side";
  AppFixture f(Distribution::installed_uninstaller, "ld");
  fs::path data = f.data().current();
  fs::path item = data / L"driver_backups";
  fs::path outside = f.root() / L"outside";
  write_text(item / L"one" / L"inner" / L"pkg.inf", "ours");
  plant_outside(outside, {L"one"});
  bool swapped = false;
  auto cleared = clear_data_items(data, {"driver_backups"}, [&](const fs::path& entry) {
    if (!swapped && entry == item / L"one") swapped = swap_for_link(item, outside);
  });
  ASSERT_TRUE(swapped) << "the removal never reached the item's folder";
  ASSERT_EQ(cleared.failed_items.size(), 1u);
  expect_untouched(outside, {L"one"});
}

// The data directory swapped for a link while the clearing is under way:
// the next item is listed through the link, and nothing of it is removed.
TEST(LocalData, TheDataDirectorySwappedForALinkMidClearingRemovesNothingOutside) {
  if (!testing::running_under_wine()) GTEST_SKIP() << "the swap is made from the Linux side";
  AppFixture f(Distribution::installed_uninstaller, "ld");
  fs::path data = f.data().current();
  fs::path outside = f.root() / L"outside";
  write_text(data / L"driver_backups" / L"one" / L"pkg.inf", "ours");
  write_text(data / L"logs" / L"cleanup_1.json", "ours");
  plant_outside(outside, {L"driver_backups", L"logs", L"logs" / fs::path(L"old")});
  bool swapped = false;
  auto cleared = clear_data_items(data, {"driver_backups", "logs"}, [&](const fs::path& entry) {
    if (!swapped && entry.parent_path().filename() == L"driver_backups") swapped = swap_for_link(data, outside);
  });
  ASSERT_TRUE(swapped) << "the walk never reached a folder of the first item";
  ASSERT_FALSE(cleared.failed_items.empty());
  EXPECT_EQ(cleared.failed_items.back().item, "logs");
  EXPECT_TRUE(cleared.failed_items.back().reason.starts_with("拒绝删除数据目录以外的位置"))
      << cleared.failed_items.back().reason;
  expect_untouched(outside, {L"driver_backups", L"logs", L"logs" / fs::path(L"old")});
}

}  // namespace
}  // namespace marsolin::data_dir
