#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "cleaner/store_file.h"
#include "data_dir/data_dir.h"
#include "platform/files.h"
#include "platform/own_folders.h"
#include "platform/text.h"
#include "support/app_fixture.h"
#include "support/fixture.h"

// The data directory held as the elevated program holds it at start
// (platform/own_folders.h), against a user who swaps it for a link.
namespace marsolin::data_dir {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::Distribution;
using testing::FixtureDir;
using testing::read_text;
using testing::write_text;

// A records store of plain text, as the program's JSON stores are saved.
const cleaner::StoreFormat<std::string> k_records{
    "迁移记录", [](std::string_view text) -> Result<std::string> { return std::string(text); },
    [](const std::string& value) { return value; }};

std::size_t entries_in(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(HeldDataDirectory, SwappedForALinkBetweenItsCheckAndARecordsSaveWritesNothingOutside) {
  FixtureDir dir("held-swap");
  fs::path data = dir / "data", away = dir / "data.away", outside = dir / "outside";
  write_text(data / "migration_records.json", "before");
  ASSERT_TRUE(platform::make_dirs(outside));
  auto held = platform::hold_own_folder(data);
  ASSERT_TRUE(held) << held.error();

  // From the host, as another process of the user could on a system that let
  // it: the folder renamed away and a link to another put in its place.
  ASSERT_EQ(testing::run_host_program("/bin/mv", {testing::unix_path_of(data), testing::unix_path_of(away)}), 0);
  for (int i = 0; i < 1000 && !platform::path_exists(away); ++i) ::Sleep(10);
  ASSERT_TRUE(platform::path_exists(away));
  testing::make_dir_link(outside, data);

  auto saved = cleaner::save_store(data / "migration_records.json", k_records, std::string("after"));
  auto again = cleaner::save_store(data / "records" / "custom_folders.json", k_records, std::string("after"));
  platform::let_go_own_folder(data);

  EXPECT_EQ(entries_in(outside), 0u) << "written through the link";
  for (const auto* result : {&saved, &again}) {
    // Into the held folder, or refused with the folder named.
    if (!*result) {
      EXPECT_NE(result->error().find(platform::to_utf8(data.native())), std::string::npos) << result->error();
    }
  }
  EXPECT_EQ(read_text(away / "migration_records.json"), saved ? "after" : "before");
}

TEST(HeldDataDirectory, AChangedDataDirectoryIsHeldInsteadOfTheOldOne) {
  AppFixture f(Distribution::installed_uninstaller, "held-chg");
  fs::path old_dir = f.data().current();
  write_text(old_dir / L"install_history.json", "history");
  write_text(old_dir / L"logs" / L"inner" / L"file.txt", "a log");
  ASSERT_TRUE(platform::hold_own_folder(old_dir));
  fs::path new_dir = f.root() / L"新数据" / L"下一层";
  auto changed = f.data().change_to(platform::to_utf8(new_dir.native()));
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(read_text(new_dir / L"install_history.json"), "history");
  EXPECT_EQ(read_text(new_dir / L"logs" / L"inner" / L"file.txt"), "a log");
  EXPECT_TRUE(platform::holds_own_folder(new_dir));
  EXPECT_FALSE(platform::holds_own_folder(old_dir));
  platform::let_go_own_folder(new_dir);
  platform::let_go_own_folder(old_dir);
}

// Held, the new folder is made level by level relative to its opened
// parents: a link on its way (as one swapped in after the judge passed an
// ordinary place) makes and fills nothing where it leads.
TEST(HeldDataDirectory, ANewFolderIsNeverMadeOrFilledThroughALinkOnItsWay) {
  AppFixture f(Distribution::installed_uninstaller, "held-link");
  fs::path old_dir = f.data().current();
  write_text(old_dir / L"install_history.json", "history");
  write_text(old_dir / L"logs" / L"file.txt", "a log");
  fs::path outside = f.root() / L"outside";
  ASSERT_TRUE(platform::make_dirs(outside));
  testing::make_dir_link(outside, f.root() / L"linked");
  ASSERT_TRUE(platform::hold_own_folder(old_dir));
  auto changed = f.data().change_to(platform::to_utf8((f.root() / L"linked" / L"数据").native()));
  platform::let_go_own_folder(old_dir);
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().find("不是所在位置的普通文件夹"), std::string::npos) << changed.error();
  EXPECT_EQ(entries_in(outside), 0u) << "made or written through the link";
  EXPECT_EQ(f.data().current(), old_dir);
}

}  // namespace
}  // namespace marsolin::data_dir
