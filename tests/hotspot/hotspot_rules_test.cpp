#include "scanner/hotspot/hotspot_rules.h"

#include <gtest/gtest.h>

namespace marsolin::scanner::hotspot {
namespace {

TEST(FolderRules, ClassifiesWhatAFolderIs) {
  struct Case {
    const char* path;
    bool whole_drive;
    bool cache, program, is_protected, safe;
    const char* parent_type;
  };
  const Case cases[] = {
      {"D:\\Photos\\Catalog", false, true, false, false, true, "System"},  // "log" in the name
      {"D:\\x\\temp\\y", false, true, false, false, true, "System"},
      {"C:\\Temp", false, true, false, false, true, "System"},
      {"C:\\Tempdata", false, true, false, false, true, "System"},
      {"C:\\Program Files", true, false, false, true, false, "System"},
      {"C:\\Program Files\\App", true, false, true, true, false, "Program Files"},
      {"C:\\Windows", true, false, false, true, false, "System"},
      {"C:\\Windows\\Temp", false, true, false, true, false, "Windows"},
      {"C:\\Users\\Ann\\AppData\\Local\\NVIDIA", false, false, false, true, false, "Local"},
      {"C:\\Users\\Ann\\AppData\\Local\\NVIDIA\\DXCache", false, true, false, false, true, "Local"},
      {"C:\\Users\\Ann\\AppData\\Local\\NVIDIA\\DXCache", true, true, false, false, false, "Local"},
      {"C:\\Users\\Ann\\AppData\\Local\\Programs\\X", false, false, true, false, false, "Local"},
      {"C:\\Users\\Ann\\AppData\\Roaming\\Code\\logs", false, true, false, false, true, "Roaming"},
      {"C:\\Users\\Ann\\Videos", true, false, false, false, false, "Users"},
      {"C:\\Program Files (x86)\\Steam\\steamapps", true, false, true, true, false, "Program Files (x86)"},
      {"E:\\Games\\Intel", true, false, false, true, false, "System"},
      {"E:\\Games\\Intel\\Shaders", true, false, false, false, false, "System"},
      {"E:\\Bac\xE2\x84\xAAup", false, true, false, false, true, "System"},  // Kelvin sign lower-cases to k
  };
  for (const auto& c : cases) {
    HotspotFolder f = classify_hotspot_folder(c.path, {10, 2, 0}, 1, c.whole_drive);
    EXPECT_EQ(f.is_cache, c.cache) << c.path;
    EXPECT_EQ(f.is_program, c.program) << c.path;
    EXPECT_EQ(f.is_protected, c.is_protected) << c.path;
    EXPECT_EQ(f.is_safe_to_clean, c.safe) << c.path << " whole drive " << c.whole_drive;
    EXPECT_EQ(f.parent_type, c.parent_type) << c.path;
  }
}

TEST(FolderRules, NameAndTotalsCarryOver) {
  HotspotFolder root = classify_hotspot_folder("C:\\", {7, 3, 99}, 0, true);
  EXPECT_EQ(root.name, "");
  HotspotFolder f = classify_hotspot_folder("C:\\Users\\Ann\\", {7, 3, 99}, 2, true);
  EXPECT_EQ(f.name, "Ann");
  EXPECT_EQ(f.total_size, 7u);
  EXPECT_EQ(f.file_count, 3u);
  EXPECT_EQ(f.last_modified, 99);
  EXPECT_EQ(f.depth, 2);
}

TEST(FolderRules, WalkSkipsDollarDotAndVolumeInformationNames) {
  struct Case {
    std::wstring_view name;
    bool skipped;
  };
  const Case cases[] = {
      {L".git", true},      {L"$Temp", true}, {L"...", true}, {L".", false},
      {L"..", false},       {L"a.b", false},  {L"", false},   {L"system volume INFORMATION", true},
      {L"$\xD800x", false},  // not text: no rule matches
  };
  for (const auto& c : cases) EXPECT_EQ(is_system_volume_information(c.name), c.skipped);
  EXPECT_TRUE(is_system_store_dir_name(std::wstring_view(L"Packages")));
  EXPECT_TRUE(is_system_store_dir_name(std::string_view("CATROOT")));
  EXPECT_FALSE(is_system_store_dir_name(std::string_view("catroot2")));
  EXPECT_TRUE(is_windows_core_dir_name(std::string_view("SysWOW64")));
  EXPECT_FALSE(is_windows_core_dir_name(std::string_view("installer")));
}

TEST(FolderRules, TopLevelSkips) {
  for (const char* name : {"$WinREAgent", "Recovery", "MSOCache", "config.msi", "SYSTEM VOLUME INFORMATION"}) {
    EXPECT_TRUE(is_skipped_top_level_name(name)) << name;
  }
  for (const char* name : {"", "Users", "Recovery2", "ProgramData"})
    EXPECT_FALSE(is_skipped_top_level_name(name)) << name;
}

TEST(FolderRules, AppDataCandidatesByThresholdNameAndDepth) {
  const std::string root = "C:\\Users\\Ann\\AppData";
  const std::uint64_t mb = 1 << 20;
  EXPECT_EQ(appdata_candidate_depth(root + "\\Local", {mb, 1, 0}, root, 3, mb), 1);
  EXPECT_EQ(appdata_candidate_depth(root + "\\Local", {mb - 1, 1, 0}, root, 3, mb), 0);
  EXPECT_EQ(appdata_candidate_depth(root + "\\Local\\Microsoft\\Windows", {50 * mb, 1, 0}, root, 3, mb), 0);
  EXPECT_EQ(appdata_candidate_depth(root + "\\Local\\Microsoft\\INetCache", {50 * mb, 1, 0}, root, 3, mb), 0);
  EXPECT_EQ(appdata_candidate_depth(root + "\\Local\\a\\b\\c", {mb, 1, 0}, root, 3, mb), 4);
  EXPECT_EQ(appdata_candidate_depth(root + "\\Local\\a\\b\\c\\d", {mb, 1, 0}, root, 3, mb), 0);
  EXPECT_EQ(appdata_candidate_depth(root, {mb, 1, 0}, root, 3, mb), 0);
  EXPECT_EQ(appdata_candidate_depth("C:\\Elsewhere\\x", {mb, 1, 0}, root, 3, mb), 0);
}

TEST(FolderRules, AppDataChildNeedsDepthAndParent) {
  HotspotCandidate c{"C:\\A\\Local\\x", {1, 1, 0}, 2};
  EXPECT_TRUE(is_appdata_child_at_depth(c, "C:\\A\\Local\\", 2));
  EXPECT_FALSE(is_appdata_child_at_depth(c, "C:\\A\\Local", 3));
  EXPECT_FALSE(is_appdata_child_at_depth(c, "C:\\A", 2));
}

TEST(FolderRules, ChildrenAreTheFirstThreeWithinTheLimit) {
  ChildMap map;
  auto& list = map["C:\\P"];
  for (int i = 0; i < 5; ++i) list.push_back({"C:\\P\\c" + std::to_string(i), {std::uint64_t(100 - i), 1, 0}, 2});
  list.insert(list.begin() + 1, HotspotCandidate{"C:\\P\\too_deep", {99, 1, 0}, 9});
  map["C:\\P\\c0"].push_back({"C:\\P\\c0\\g", {50, 1, 0}, 3});

  auto kids = build_hotspot_children("C:\\P\\", 3, map, true);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].path, "C:\\P\\c0");
  EXPECT_EQ(kids[1].path, "C:\\P\\c1");
  EXPECT_EQ(kids[2].path, "C:\\P\\c2");
  ASSERT_EQ(kids[0].children.size(), 1u);
  EXPECT_EQ(kids[0].children[0].depth, 3);

  // At the limit a child gets no children of its own.
  auto shallow = build_hotspot_children("C:\\P", 2, map, true);
  EXPECT_TRUE(shallow[0].children.empty());
  EXPECT_TRUE(build_hotspot_children("C:\\Q", 4, map, true).empty());
}

}  // namespace
}  // namespace marsolin::scanner::hotspot
