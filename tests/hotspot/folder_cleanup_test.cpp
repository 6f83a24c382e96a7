// Clearing a folder's contents: counts, files in use, links inside and at
// the root, and the folders it refuses to clear.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/handle.h"
#include "platform/text.h"
#include "scanner/hotspot/folder_cleanup.h"
#include "support/fixture.h"

namespace marsolin::scanner {
namespace {

using testing::FixtureDir;
using testing::write_text;

// No data directory: the protected places are the system's own.
const cleaner::CleanerServices no_services{};

std::string u8(const std::filesystem::path& p) { return platform::to_utf8(p.native()); }

platform::unique_handle hold_exclusively(const std::filesystem::path& p) {
  return platform::unique_handle(
      ::CreateFileW(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(FolderCleanup, RemovesEverythingInsideAndKeepsTheFolder) {
  FixtureDir dir("clean");
  auto box = dir / L"box";
  write_text(box / L"f.bin", std::string(100, 'x'));
  std::filesystem::create_directories(box / L"empty");
  auto result = clear_folder_contents(no_services, u8(box));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->deleted_count, 2u);
  EXPECT_EQ(result->failed_count, 0u);
  EXPECT_EQ(result->freed_size, 100u);
  EXPECT_TRUE(result->errors.empty());
  EXPECT_TRUE(std::filesystem::is_directory(box));
  EXPECT_TRUE(std::filesystem::is_empty(box));

  auto again = clear_folder_contents(no_services, u8(box));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->deleted_count + again->failed_count + again->freed_size, 0u);
  EXPECT_EQ(Json(*again).dump(), R"({"deleted_count":0,"failed_count":0,"freed_size":0,"errors":[]})");
}

TEST(FolderCleanup, FilesInUseFailTheirFoldersAndOnlyTenAreListed) {
  FixtureDir dir("inuse");
  auto box = dir / L"box";
  std::vector<platform::unique_handle> held;
  for (int i = 0; i < 15; ++i) {
    auto p = box / platform::to_wide("busy" + std::to_string(i) + ".bin");
    write_text(p, "x");
    held.push_back(hold_exclusively(p));
    ASSERT_TRUE(held.back());
  }
  write_text(box / L"a" / L"b" / L"busy.bin", "y");
  held.push_back(hold_exclusively(box / L"a" / L"b" / L"busy.bin"));
  write_text(box / L"a" / L"free.bin", "zz");
  auto result = clear_folder_contents(no_services, u8(box));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->failed_count, 18u);  // 15 files, and busy.bin with b and a
  EXPECT_EQ(result->deleted_count, 1u);
  EXPECT_EQ(result->freed_size, 2u);
  ASSERT_EQ(result->errors.size(), 10u);
  EXPECT_NE(result->errors[0].find(": "), std::string::npos);
  EXPECT_NE(result->errors[0].find("(os error "), std::string::npos) << result->errors[0];
}

TEST(FolderCleanup, ALinkInsideIsNeverEntered) {
  FixtureDir dir("cleanlink");
  write_text(dir / L"target" / L"keep.txt", "keep me");
  write_text(dir / L"box" / L"a.tmp", "tmp");
  testing::make_dir_link(dir / L"target", dir / L"box" / L"inner_link");
  auto result = clear_folder_contents(no_services, u8(dir / L"box"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testing::read_text(dir / L"target" / L"keep.txt"), "keep me");
  EXPECT_EQ(result->freed_size, 3u);
  EXPECT_FALSE(testing::file_exists(dir / L"box" / L"a.tmp"));
  // Removed as a link, or refused where the system cannot remove it as one; never emptied.
  bool link_gone = !testing::file_exists(dir / L"box" / L"inner_link");
  EXPECT_EQ(result->deleted_count + result->failed_count, 2u);
  EXPECT_EQ(link_gone, result->failed_count == 0);
}

TEST(FolderCleanup, RefusesFoldersThatMustNeverBeEmptied) {
  FixtureDir dir("refuse");
  write_text(dir / L"target" / L"keep.txt", "keep me");
  testing::make_dir_link(dir / L"target", dir / L"root_link");
  std::filesystem::create_directories(dir / L"nt_db");
  wchar_t profile[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  ASSERT_GT(n, 0u);
  struct Case {
    std::string path;
    std::string refusal;
  };
  const Case cases[] = {
      {u8(dir / L"root_link"), "不能清理链接指向的目录: "},
      {"C:\\", "不能清理磁盘根目录: "},
      {"C:\\windows\\system32", "不能清理受保护的系统位置: "},
      {u8(dir / L"nt_db"), "不能清理受保护的系统位置: "},
      {"C:\\users", "不能清理用户目录: "},
      {platform::to_utf8(std::wstring(profile, n)), "不能清理用户目录: "},
  };
  for (const auto& c : cases) {
    auto result = clear_folder_contents(no_services, c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.refusal + c.path);
  }
  EXPECT_EQ(testing::read_text(dir / L"target" / L"keep.txt"), "keep me");

  write_text(dir / L"file.txt", "x");
  std::string file = u8(dir / L"file.txt"), missing = u8(dir / L"missing");
  EXPECT_EQ(clear_folder_contents(no_services, file).error(), "路径不是目录: " + file);
  EXPECT_EQ(clear_folder_contents(no_services, missing).error(), "目录不存在: " + missing);
}

}  // namespace
}  // namespace marsolin::scanner
