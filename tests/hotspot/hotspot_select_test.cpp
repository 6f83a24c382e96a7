#include "scanner/hotspot/hotspot_select.h"

#include <gtest/gtest.h>

#include <map>

namespace marsolin::scanner::hotspot {
namespace {

constexpr std::uint64_t MiB = 1ull << 20;
constexpr std::uint64_t GiB = 1ull << 30;

HotspotScanSettings drive_settings(std::size_t top_n = 80, bool ignore_system = true) {
  HotspotScanSettings s;
  s.full_scan = true;
  s.top_n = top_n;
  s.max_depth = 3;
  s.size_threshold = 50 * MiB;
  s.ignore_system_dirs = ignore_system;
  s.drive_letter = 'C';
  return s;
}

std::vector<std::string> paths_of(const std::vector<HotspotFolder>& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f.path);
  return out;
}

FolderTotals size(std::uint64_t bytes) { return {bytes, 1, 0}; }

TEST(AppDataTree, NestsAtMostThreeLargestChildrenToTheDisplayDepth) {
  const std::string root = "C:\\U\\AppData";
  FolderSizeMap walk = {
      {root + "\\Local", size(900 * MiB)},
      {root + "\\Roaming", size(300 * MiB)},
      {root + "\\LocalLow", size(10 * MiB)},  // below the threshold
      {root + "\\Local\\a", size(400 * MiB)},
      {root + "\\Local\\b", size(200 * MiB)},
      {root + "\\Local\\c", size(150 * MiB)},
      {root + "\\Local\\d", size(100 * MiB)},
      {root + "\\Local\\a\\x", size(400 * MiB)},
      {root + "\\Local\\a\\x\\y", size(400 * MiB)},
      {root + "\\Local\\a\\x\\y\\z", size(400 * MiB)},
  };
  auto candidates = appdata_candidates(walk, root, 2, 50 * MiB);
  auto tree = build_appdata_tree(candidates, 2, 50);
  ASSERT_EQ(paths_of(tree), (std::vector<std::string>{root + "\\Local", root + "\\Roaming"}));
  const auto& local = tree[0];
  EXPECT_EQ(paths_of(local.children),
            (std::vector<std::string>{root + "\\Local\\a", root + "\\Local\\b", root + "\\Local\\c"}));
  // Display depth 2 reaches depth 3 below the AppData root, no further.
  ASSERT_EQ(local.children[0].children.size(), 1u);
  EXPECT_EQ(local.children[0].children[0].depth, 3);
  EXPECT_TRUE(local.children[0].children[0].children.empty());
  EXPECT_TRUE(local.is_safe_to_clean == false && local.children[0].is_safe_to_clean == false);

  EXPECT_TRUE(build_appdata_tree(candidates, 2, 1).size() == 1);
  EXPECT_TRUE(build_appdata_tree(candidates, 2, 0).empty());
}

// The scan of a drive measured by the table engine: every folder at once.
std::vector<HotspotFolder> select_from(const FolderSizeMap& map, const HotspotScanSettings& settings,
                                       std::vector<std::string> first_level) {
  WholeDriveScan scan(settings, "C:\\");
  scan.add_drive_map(map, first_level);
  return scan.select_entries();
}

TEST(WholeDriveSelection, OpensUpTopLevelAndHugeFoldersOnly) {
  FolderSizeMap map = {
      {"C:\\", size(100 * GiB)},
      {"C:\\Big", size(30 * GiB)},
      {"C:\\Big\\a", size(12 * GiB)},
      {"C:\\Big\\b", size(10 * GiB)},
      {"C:\\Big\\small", size(1 * MiB)},
      {"C:\\Data", size(50 * GiB)},
      {"C:\\Data\\x", size(49 * GiB)},
      {"C:\\Data\\x\\huge", size(25 * GiB)},
      {"C:\\Data\\x\\huge\\h1", size(24 * GiB)},
      {"C:\\Data\\x\\mid", size(15 * GiB)},
      {"C:\\Data\\x\\mid\\m1", size(14 * GiB)},
      {"C:\\Lone", size(5 * GiB)},
  };
  auto chosen = select_from(map, drive_settings(), {"C:\\Big", "C:\\Data", "C:\\Lone"});
  auto paths = paths_of(chosen);
  std::map<std::string, std::uint64_t> got;
  for (const auto& f : chosen) got[f.path] = f.total_size;
  // 30 GiB first-level folder is replaced by its two children above the threshold.
  EXPECT_FALSE(got.count("C:\\Big"));
  EXPECT_TRUE(got.count("C:\\Big\\a") && got.count("C:\\Big\\b"));
  // Depth-1 and depth-2 folders open up; 25 GiB at depth 3 opens up, 15 GiB stays.
  EXPECT_FALSE(got.count("C:\\Data") || got.count("C:\\Data\\x") || got.count("C:\\Data\\x\\huge"));
  EXPECT_TRUE(got.count("C:\\Data\\x\\huge\\h1"));
  EXPECT_TRUE(got.count("C:\\Data\\x\\mid"));
  EXPECT_FALSE(got.count("C:\\Data\\x\\mid\\m1"));
  // A first-level folder without listed sub-folders is listed itself.
  EXPECT_TRUE(got.count("C:\\Lone"));
  for (std::size_t i = 1; i < chosen.size(); ++i) EXPECT_GE(chosen[i - 1].total_size, chosen[i].total_size);
  // Each listed folder appears once although first-level folders are candidates twice.
  EXPECT_EQ(got.size(), chosen.size());
  // 15 GiB at depth 3 shows its child.
  for (const auto& f : chosen) {
    if (f.path == "C:\\Data\\x\\mid") {
      EXPECT_EQ(paths_of(f.children), std::vector<std::string>{"C:\\Data\\x\\mid\\m1"});
    }
  }
}

TEST(WholeDriveSelection, WindowsOpensUpOnlyWhenSystemFoldersAreIgnored) {
  FolderSizeMap map = {
      {"C:\\", size(40 * GiB)},
      {"C:\\Windows", size(30 * GiB)},
      {"C:\\Windows\\System32", size(10 * GiB)},
      {"C:\\Windows\\WinSxS", size(12 * GiB)},
      {"C:\\Windows\\Installer", size(3 * GiB)},
      {"C:\\Windows\\Fonts", size(1 * GiB)},
      {"C:\\Users", size(10 * GiB)},
  };
  // Protected folders open up down to what is left after the core stores.
  auto ignoring = paths_of(select_from(map, drive_settings(), {"C:\\Windows", "C:\\Users"}));
  EXPECT_EQ(ignoring, (std::vector<std::string>{"C:\\Users", "C:\\Windows\\Installer", "C:\\Windows\\Fonts"}));

  auto showing = select_from(map, drive_settings(80, false), {"C:\\Windows", "C:\\Users"});
  ASSERT_FALSE(showing.empty());
  EXPECT_EQ(showing[0].path, "C:\\Windows");
  // Without the switch the children list shows the stores too, largest first.
  EXPECT_EQ(paths_of(showing[0].children),
            (std::vector<std::string>{"C:\\Windows\\WinSxS", "C:\\Windows\\System32", "C:\\Windows\\Installer"}));
}

TEST(WholeDriveSelection, TopNZeroChoosesNothing) {
  FolderSizeMap map = {{"C:\\", size(GiB)}, {"C:\\A", size(GiB)}};
  WholeDriveScan scan(drive_settings(0), "C:\\");
  scan.add_drive_map(map, {"C:\\A"});
  EXPECT_TRUE(scan.select_entries().empty());
  EXPECT_EQ(scan.total(), GiB);
  EXPECT_EQ(scan.scanned(), 1u);
}

TEST(WholeDriveSelection, ChildMapLeavesOutSkippedAndStoreNames) {
  FolderSizeMap map = {
      {"C:\\", size(9 * GiB)},    {"C:\\$WinREAgent", size(GiB)},    {"C:\\Recovery", size(GiB)},
      {"C:\\A", size(GiB)},       {"C:\\A\\WindowsApps", size(GiB)}, {"C:\\A\\Installer", size(GiB)},
      {"C:\\A\\tiny", size(MiB)}, {"C:\\A\\ok", size(GiB)},
  };
  WholeDriveScan scan(drive_settings(), "C:\\");
  scan.add_drive_map(map, {});
  auto children = scan.child_map();
  ASSERT_TRUE(children.count("C:\\A"));
  EXPECT_EQ(children["C:\\A"].size(), 1u);
  EXPECT_EQ(children["C:\\A"][0].path, "C:\\A\\ok");
  ASSERT_TRUE(children.count("C:\\"));
  EXPECT_EQ(children["C:\\"].size(), 1u);  // only C:\A
}

TEST(WholeDriveWalk, FirstLevelWalksAddUpAndListWithinTheDisplayDepth) {
  auto settings = drive_settings(80, true);
  settings.max_depth = 2;
  WholeDriveScan scan(settings, "C:\\");
  scan.add_first_level_walk("C:\\Users", size(300 * MiB),
                            {{"C:\\Users\\a", size(300 * MiB)},
                             {"C:\\Users\\a\\b", size(300 * MiB)},     // depth 3 = 1 + max_depth: listed
                             {"C:\\Users\\a\\b\\c", size(300 * MiB)},  // depth 4: not listed
                             {"C:\\Users\\small", size(MiB)}});
  scan.add_first_level_walk("C:\\Windows", size(200 * MiB), {{"C:\\Windows\\Temp", size(200 * MiB)}});
  scan.add_first_level_walk("C:\\Empty", FolderTotals{}, {});
  EXPECT_EQ(scan.total(), 500 * MiB);
  EXPECT_EQ(scan.completed(), 3u);
  // Users and its two listed folders; Windows itself but nothing below it.
  EXPECT_EQ(scan.scanned(), 4u);
  auto partial = paths_of(scan.partial_entries());
  EXPECT_EQ(partial.size(), 4u);
  EXPECT_EQ(partial.back(), "C:\\Windows");
}

}  // namespace
}  // namespace marsolin::scanner::hotspot
