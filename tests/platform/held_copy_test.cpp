// Copies through handles: a link planted on either side, or a folder
// swapped for one while the copy runs, leads it nowhere else. The links are
// host symlinks made from inside the test (support/fixture.h).
#include "platform/held_copy.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/files.h"
#include "platform/text.h"
#include "support/fixture.h"

namespace marsolin::platform {
namespace {

using testing::FixtureDir;
using testing::make_dir_link;
using testing::read_text;
using testing::write_text;
namespace fs = std::filesystem;

TEST(HeldCopy, CopiesFilesAndFoldersAndPassesOverALinkInside) {
  FixtureDir t("held-copy");
  write_text(t / "source" / "a.inf", "[Version]");
  write_text(t / "source" / "sub" / "b.sys", "driver");
  write_text(t / "outside" / "secret.txt", "secret");
  make_dir_link(t / "outside", t / "source" / "planted");
  fs::create_directories(t / "target");
  auto target = open_held_folder(t / "target");
  ASSERT_TRUE(target) << target.error();

  std::vector<fs::path> skipped;
  RemovalOptions where;
  where.judged_root = t / "source";
  auto failed = copy_tree_held(t / "source", *target, where, &skipped);
  ASSERT_FALSE(failed) << failed->text;
  EXPECT_EQ(read_text(t / "target" / "a.inf"), "[Version]");
  EXPECT_EQ(read_text(t / "target" / "sub" / "b.sys"), "driver");
  EXPECT_FALSE(path_exists(t / "target" / "planted"));
  EXPECT_EQ(skipped, std::vector<fs::path>{t / "source" / "planted"});
  // Only whole files took a name: no temporary one is left.
  std::vector<std::wstring> names;
  (void)list_folder(t / "target", [&](const WalkEntry& e) {
    names.emplace_back(e.name);
    return WalkStep::enter;
  });
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.inf", L"sub"}));
}

// A folder of the source swapped for a link once its folder was listed: the
// copy stops there and holds nothing the link leads to.
TEST(HeldCopy, AFolderSwappedForALinkMidCopyCopiesNothingFromOutside) {
  FixtureDir t("held-copy-swap");
  write_text(t / "source" / "a" / "inside.txt", "inside");
  write_text(t / "outside" / "secret.txt", "secret");
  fs::create_directories(t / "target");
  auto target = open_held_folder(t / "target");
  ASSERT_TRUE(target) << target.error();

  bool swapped = false;
  RemovalOptions where;
  where.judged_root = t / "source";
  where.between_steps = [&](const fs::path& entry) {
    if (swapped || entry.filename() != L"a") return;
    swapped = ::MoveFileW((t / "source" / "a").c_str(), (t / "source" / "a.away").c_str()) != 0;
    if (swapped) make_dir_link(t / "outside", t / "source" / "a");
  };
  auto failed = copy_tree_held(t / "source", *target, where);
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, k_left_the_root) << failed->text;
  EXPECT_FALSE(path_exists(t / "target" / "a" / "secret.txt"));
}

// The target side: a link at the folder, or in the place of a folder made
// in it, is refused, never written through.
TEST(HeldCopy, ALinkAtOrInTheTargetIsRefused) {
  FixtureDir t("held-copy-target");
  fs::create_directories(t / "elsewhere");
  fs::create_directories(t / "real");
  make_dir_link(t / "elsewhere", t / "linked");
  auto linked = open_held_folder(t / "linked");
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("不是所在位置的普通文件夹"), std::string::npos) << linked.error();
  // A parent that is a link leads the folder elsewhere too.
  fs::create_directories(t / "elsewhere" / "inner");
  EXPECT_FALSE(open_held_folder(t / "linked" / "inner"));

  auto real = open_held_folder(t / "real");
  ASSERT_TRUE(real) << real.error();
  make_dir_link(t / "elsewhere", t / "real" / "package");
  auto package = folder_in(*real, L"package", false);
  ASSERT_FALSE(package);
  EXPECT_NE(package.error().find("不是所在位置的普通文件夹"), std::string::npos) << package.error();

  bool taken = false;
  auto fresh = folder_in(*real, L"fresh", true, &taken);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_FALSE(taken);
  EXPECT_FALSE(folder_in(*real, L"fresh", true, &taken));
  EXPECT_TRUE(taken);
  EXPECT_TRUE(folder_in(*real, L"fresh", false));
}

// Levels made above a folder go relative to their opened parents: a link on
// the way (as one swapped in after a judge looked) makes nothing where it
// leads.
TEST(HeldCopy, FoldersMadeLevelByLevelAreNeverMadeThroughALink) {
  FixtureDir t("held-copy-levels");
  fs::create_directories(t / "elsewhere");
  fs::create_directories(t / "real");
  make_dir_link(t / "elsewhere", t / "linked");

  auto made = make_folders_held(t / "real" / "a" / "b", true);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(fs::path(made->path), t / "real" / "a" / "b");
  EXPECT_TRUE(fs::is_directory(t / "real" / "a" / "b"));
  bool taken = false;
  EXPECT_FALSE(make_folders_held(t / "real" / "a" / "b", true, &taken));
  EXPECT_TRUE(taken) << "an existing last level is no fresh one";
  EXPECT_TRUE(make_folders_held(t / "real" / "a" / "b", false));

  for (const fs::path& through : {t / "linked" / "a" / "b", t / "linked" / "b"}) {
    auto refused = make_folders_held(through, true, &taken);
    ASSERT_FALSE(refused) << through;
    EXPECT_FALSE(taken);
    EXPECT_NE(refused.error().find("不是所在位置的普通文件夹"), std::string::npos) << refused.error();
  }
  EXPECT_TRUE(fs::is_empty(t / "elsewhere")) << "nothing made where the link leads";
}

}  // namespace
}  // namespace marsolin::platform
