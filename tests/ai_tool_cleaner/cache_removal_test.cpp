// Listing one cache folder's files and removing chosen cache folders: the
// listing's limit over folders made on the host side, and the removal's
// batch with refused, vanished, linked and held paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"
#include "scanner/ai_tool_cleaner/caches.h"
#include "support/fixture.h"

namespace marsolin::scanner::ai_tools {
namespace {

namespace fs = std::filesystem;
using testing::FixtureDir;
using testing::write_text;

std::string text(const fs::path& p) { return platform::to_utf8(p.native()); }

ProfileRoots roots_in(const FixtureDir& dir) {
  return {text(dir / L"home"), text(dir / L"local"), text(dir / L"roaming")};
}

std::vector<std::string> paths_of(const AiCacheFileList& list) {
  std::vector<std::string> out;
  for (const auto& f : list.files) out.push_back(f.path);
  return out;
}

TEST(AiCacheListing, StopsAtFiftyThousandFilesAndSaysSo) {
  if (!testing::running_under_wine()) GTEST_SKIP() << "files made with host tools";
  FixtureDir dir("aitools-many");
  auto cache = dir / L"home\\.claude\\Cache";
  ASSERT_TRUE(platform::make_dirs(cache / L"sub"));
  const std::string unix_cache = testing::unix_path_of(cache / L"sub");
  ASSERT_EQ(testing::run_host_program("/bin/sh",
                                      {"-c", "cd \"$1\" && seq -f 'f%05g' 1 49999 | xargs touch", "sh", unix_cache}),
            0);
  write_text(cache / L"first", "12345");

  auto whole = list_cache_files(cache);
  EXPECT_FALSE(whole.truncated);
  ASSERT_EQ(whole.files.size(), 50'000u);
  auto unlimited = list_cache_files(cache, 60'000);
  EXPECT_EQ(paths_of(unlimited), paths_of(whole));

  write_text(cache / L"sub\\one-more", "x");
  auto cut = list_cache_files(cache);
  EXPECT_TRUE(cut.truncated);
  ASSERT_EQ(cut.files.size(), 50'000u);
  auto all = list_cache_files(cache, 60'000);
  ASSERT_EQ(all.files.size(), 50'001u);
  all.files.pop_back();
  EXPECT_EQ(paths_of(cut), paths_of(all));  // the first ones in walk order
}

TEST(AiCacheListing, EmptyMissingFileAndLinkedContents) {
  FixtureDir dir("aitools-list");
  auto cache = dir / L"home\\.claude\\Cache";
  ASSERT_TRUE(platform::make_dirs(cache / L"empty"));
  auto empty = list_cache_files(cache);
  EXPECT_TRUE(empty.files.empty());
  EXPECT_FALSE(empty.truncated);

  auto missing = list_cache_files(dir / L"home\\.claude\\gone\\Cache");
  EXPECT_TRUE(missing.files.empty());
  EXPECT_FALSE(missing.truncated);

  write_text(dir / L"home\\.codex\\logs", "abc");
  auto file = list_cache_files(dir / L"home\\.codex\\logs");
  ASSERT_EQ(file.files.size(), 1u);
  EXPECT_EQ(file.files[0].path, text(dir / L"home\\.codex\\logs"));
  EXPECT_EQ(file.files[0].size, 3u);

  // Inside a folder first, then what follows it; a link inside is not entered.
  write_text(cache / L"a\\b\\deep", "1234");
  write_text(dir / L"outside\\secret", "xx");
  testing::make_dir_link(dir / L"outside", cache / L"linked");
  auto listed = list_cache_files(cache);
  ASSERT_EQ(listed.files.size(), 1u);
  EXPECT_EQ(listed.files[0].path, text(cache / L"a\\b\\deep"));
  EXPECT_EQ(listed.files[0].size, 4u);
}

TEST(AiCacheRemoval, RemovesWhatIsInScopeAndReportsEveryOtherPath) {
  FixtureDir dir("aitools-rm");
  const auto roots = roots_in(dir);
  write_text(dir / L"home\\.claude\\Cache\\a\\b", "bytes");
  write_text(dir / L"roaming\\Other\\Cache\\keep", "k");
  const std::string in = text(dir / L"home\\.claude\\Cache");
  const std::string out = text(dir / L"roaming\\Other\\Cache");

  auto result = delete_cache_dirs(roots, {out, in, in}, {});
  EXPECT_EQ(result.deleted, 1u);
  ASSERT_EQ(result.failed.size(), 2u);
  EXPECT_EQ(result.failed[0].path, out);
  EXPECT_EQ(result.failed[0].reason, "不在可清理范围内");
  // The second time the folder is gone: the system's own text.
  EXPECT_EQ(result.failed[1].path, in);
  EXPECT_EQ(result.failed[1].reason, platform::os_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(platform::path_exists(dir / L"home\\.claude\\Cache"));
  EXPECT_TRUE(platform::path_exists(dir / L"home\\.claude"));
  EXPECT_TRUE(testing::file_exists(dir / L"roaming\\Other\\Cache\\keep"));

  Json failures = Json::array(
      {Json{{"path", out}, {"reason", "不在可清理范围内"}}, Json{{"path", in}, {"reason", result.failed[1].reason}}});
  EXPECT_EQ(Json(result).dump(), (Json{{"deleted", 1}, {"failed", failures}}).dump());
}

TEST(AiCacheRemoval, AFileANulAndARefusalOfTheJudgeAreFailures) {
  FixtureDir dir("aitools-refuse");
  const auto roots = roots_in(dir);
  write_text(dir / L"home\\.codex\\logs", "a file, not a folder");
  write_text(dir / L"home\\.claude\\Cache\\inside", "x");
  write_text(dir / L"home\\.gemini\\Cache\\data.json", "the program's data");
  const std::string file = text(dir / L"home\\.codex\\logs");
  // Cut at the NUL, this would name all of .claude.
  const std::string nul = text(dir / L"home\\.claude") + std::string(1, '\0') + "\\Cache";
  const std::string data_dir = text(dir / L"home\\.gemini\\Cache");
  cleaner::CleanerServices services;
  services.data_dir = [&] { return Result<fs::path>(dir / L"home\\.gemini\\Cache"); };

  auto result = delete_cache_dirs(roots, {file, nul, data_dir}, services);
  EXPECT_EQ(result.deleted, 0u);
  ASSERT_EQ(result.failed.size(), 3u);
  EXPECT_EQ(result.failed[0].reason, platform::os_error_text(ERROR_DIRECTORY));
  EXPECT_EQ(result.failed[1].path, nul);
  EXPECT_EQ(result.failed[1].reason, "不在可清理范围内");
  EXPECT_EQ(result.failed[2].reason, "不在可清理范围内");
  EXPECT_TRUE(testing::file_exists(dir / L"home\\.codex\\logs"));
  EXPECT_TRUE(testing::file_exists(dir / L"home\\.claude\\Cache\\inside"));
  EXPECT_TRUE(testing::file_exists(dir / L"home\\.gemini\\Cache\\data.json"));

  EXPECT_EQ(delete_cache_dirs(roots, {}, services).failed.size(), 0u);
}

TEST(AiCacheRemoval, ALinkInsideIsNeverFollowed) {
  FixtureDir dir("aitools-link");
  const auto roots = roots_in(dir);
  write_text(dir / L"outside\\precious", "keep me");
  write_text(dir / L"home\\.claude\\Cache\\own", "x");
  testing::make_dir_link(dir / L"outside", dir / L"home\\.claude\\Cache\\to-outside");

  auto result = delete_cache_dirs(roots, {text(dir / L"home\\.claude\\Cache")}, {});
  EXPECT_EQ(result.deleted + result.failed.size(), 1u);
  EXPECT_TRUE(testing::file_exists(dir / L"outside\\precious"));
  if (!result.failed.empty()) {
    EXPECT_NE(result.failed[0].reason, "不在可清理范围内");
  }
}

TEST(AiCacheRemoval, AFileHeldOpenFailsWhileTheRestOfTheBatchGoes) {
  FixtureDir dir("aitools-held");
  const auto roots = roots_in(dir);
  write_text(dir / L"roaming\\Cursor\\GPUCache\\held", "in use");
  write_text(dir / L"roaming\\Cursor\\Cache\\free", "x");
  const std::string held = text(dir / L"roaming\\Cursor\\GPUCache");
  const std::string free = text(dir / L"roaming\\Cursor\\Cache");
  AiToolDeleteResult result;
  {
    testing::LockedFile lock(dir / L"roaming\\Cursor\\GPUCache\\held");
    result = delete_cache_dirs(roots, {held, free}, {});
  }
  EXPECT_EQ(result.deleted, 1u);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].path, held);
  EXPECT_EQ(result.failed[0].reason, platform::os_error_text(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(testing::file_exists(dir / L"roaming\\Cursor\\GPUCache\\held"));
  EXPECT_FALSE(platform::path_exists(dir / L"roaming\\Cursor\\Cache"));
}

}  // namespace
}  // namespace marsolin::scanner::ai_tools
