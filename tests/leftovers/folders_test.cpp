// Profiles and sizes of real folders: depth limits, the names that count,
// and links, which are read through only when given as the path.
#include <gtest/gtest.h>

#include "common.h"
#include "platform/files.h"
#include "platform/text.h"
#include "scanner/leftovers/folder_facts.h"
#include "support/fixture.h"

namespace marsolin::scanner::leftovers {
namespace {

using marsolin::testing::FixtureDir;
using marsolin::testing::make_dir_link;
using marsolin::testing::write_text;

TEST(ProfileFolder, CountsExecutablesUninstallersAndFilesDownToDepthFour) {
  FixtureDir d{"lo-profile"};
  write_text(d / "app" / "Setup.MSI", "12345");
  write_text(d / "app" / "uninstall.exe", "1");
  write_text(d / "app" / "bin" / "core.DLL", "22");
  write_text(d / "app" / "readme.txt", "333");
  write_text(d / "app" / "a" / "b" / "c" / "depth4.sys", "4444");
  write_text(d / "app" / "a" / "b" / "c" / "d" / "depth5.exe", "55555");
  FolderProfile p = profile_folder(d / "app");
  EXPECT_EQ(p.file_count, 5u);
  EXPECT_EQ(p.total_size, 5u + 1 + 2 + 3 + 4);
  EXPECT_EQ(p.executable_count, 4u);
  EXPECT_TRUE(p.has_uninstaller);

  struct Case {
    const char* name;
    bool uninstaller;
  } names[] = {{"Uninst_Helper.EXE", true}, {"unins000.exe", false}, {"uninstall.exe.bak", false}};
  for (const auto& c : names) {
    FixtureDir one{"lo-uninst"};
    write_text(one / c.name, "x");
    EXPECT_EQ(profile_folder(one.path()).has_uninstaller, c.uninstaller) << c.name;
  }
  EXPECT_EQ(profile_folder(d / "missing").file_count, 0u);
  EXPECT_EQ(profile_folder(d / "app" / "readme.txt").file_count, 0u);
}

TEST(FolderSizes, ALinkInsideCountsNothingAndALinkAsThePathCountsItsTarget) {
  FixtureDir d{"lo-size"};
  write_text(d / "big" / "a.bin", std::string(1000, 'a'));
  write_text(d / "big" / "deep" / "b.bin", std::string(24, 'b'));
  write_text(d / "box" / "own.txt", "1234567");
  make_dir_link(d / "big", d / "box" / "link to big");
  make_dir_link(d / "big", d / "root link");

  EXPECT_EQ(leftover_folder_size(d / "box"), 7u);
  EXPECT_EQ(leftover_folder_size(d / "root link"), 1024u);
  EXPECT_EQ(leftover_folder_size(d / "box" / "own.txt"), 0u);
  EXPECT_EQ(leftover_folder_size(d / "nothing"), 0u);

  FolderProfile in_box = profile_folder(d / "box");
  EXPECT_EQ(in_box.file_count, 1u);
  FolderProfile through = profile_folder(d / "root link");
  EXPECT_EQ(through.file_count, 2u);
  EXPECT_EQ(through.total_size, 1024u);
}

TEST(CleanupRoots, AFileBelowARootCountsOnlyWhenItExistsAsAFile) {
  testing::RootFixtures fixtures;
  auto vendor = fixtures.add(L"C:\\ProgramData\\MarsolinLeftoverT-RootTest");
  write_text(vendor / "app.log", "log");
  write_text(vendor / "disk.vhdx", "disk");
  ASSERT_TRUE(platform::make_dirs(vendor / "Cache"));
  ASSERT_TRUE(platform::make_dirs(vendor / "folder.vhdx"));
  std::vector<std::string> roots = {"C:\\ProgramData"};
  std::string v = platform::to_utf8(vendor.native());
  EXPECT_TRUE(is_within_cleanup_roots(v, roots));
  EXPECT_TRUE(is_within_cleanup_roots(v + "\\disk.vhdx", roots));
  EXPECT_FALSE(is_within_cleanup_roots(v + "\\folder.vhdx", roots));
  EXPECT_FALSE(is_within_cleanup_roots(v + "\\missing.vhdx", roots));
  EXPECT_FALSE(is_within_cleanup_roots(v + "\\app.log", roots)) << "the scan lists no such file";
  EXPECT_FALSE(is_within_cleanup_roots(v + "\\Cache", roots));
  EXPECT_FALSE(is_within_cleanup_roots("C:\\ProgramData", roots));
  EXPECT_FALSE(is_within_cleanup_roots("C:\\ProgramData\\..\\Windows", roots));
}

TEST(LeftoverRoots, TheFourPlacesInTheirOrder) {
  auto roots = leftover_scan_roots();
  ASSERT_GE(roots.size(), 3u);
  EXPECT_EQ(roots.front().source, LeftoverSource::LocalAppData);
  EXPECT_EQ(roots.back().source, LeftoverSource::ProgramData);
  EXPECT_EQ(roots.back().path, std::filesystem::path(L"C:\\ProgramData"));
  auto texts = leftover_cleanup_roots();
  ASSERT_EQ(texts.size(), roots.size());
  auto rank = [](LeftoverSource s) {
    switch (s) {
      case LeftoverSource::LocalAppData: return 0;
      case LeftoverSource::LocalLowAppData: return 1;
      case LeftoverSource::RoamingAppData: return 2;
      default: return 3;
    }
  };
  for (std::size_t i = 0; i + 1 < roots.size(); ++i) EXPECT_LT(rank(roots[i].source), rank(roots[i + 1].source));
}

}  // namespace
}  // namespace marsolin::scanner::leftovers
