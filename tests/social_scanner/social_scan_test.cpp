// The chat scan over fixture folders: targets registered, walked deepest
// first, each file counted once, links never walked, sizes exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/string_bounds.h"
#include "platform/text.h"
#include "scanner/social_scanner/social_core.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace marsolin::scanner::social {
namespace {

namespace fs = std::filesystem;
using C = SocialCategoryId;
using testing::FixtureDir;
using testing::write_text;

std::string text(const fs::path& p) { return platform::to_utf8(p.native()); }

// Scanners that hand out fixed targets, as the app scanners would.
struct FakeApp {
  std::string name;
  std::vector<ScanTarget> targets;
};

SocialScanResult scan_fake(const std::vector<FakeApp>& apps) {
  std::vector<AppScanner> scanners;
  for (const auto& app : apps) {
    scanners.push_back({app.name, [targets = app.targets](const SocialScanner&) { return targets; }});
  }
  SocialScanner ctx;
  return scan_with(ctx, scanners);
}

const SocialCategory& category(const SocialScanResult& r, std::string_view id) {
  auto it = std::find_if(r.categories.begin(), r.categories.end(), [&](const auto& c) { return c.id == id; });
  EXPECT_NE(it, r.categories.end()) << id;
  return *it;
}

std::vector<std::string> paths_of(const SocialCategory& c) {
  std::vector<std::string> out;
  for (const auto& f : c.files) out.push_back(f.path);
  return out;
}

TEST(SocialScan, NothingFoundStillAnswersThreeCategories) {
  auto r = scan_fake({{"微信", {}}});
  ASSERT_EQ(r.categories.size(), 3u);
  EXPECT_EQ(r.categories[0].id, "chatdatabase");
  EXPECT_EQ(r.categories[1].id, "filetransfer");
  EXPECT_EQ(r.categories[2].id, "imagevideo");
  for (const auto& c : r.categories) EXPECT_TRUE(c.files.empty());
  EXPECT_EQ(r.total_files, 0u);
  EXPECT_TRUE(r.detected_apps.empty());
  EXPECT_TRUE(r.slow_paths.empty());
  ASSERT_EQ(r.phase_durations.size(), 3u);
  EXPECT_EQ(r.phase_durations[0].stage, "detect");
  EXPECT_EQ(r.phase_durations[1].stage, "categorize");
  EXPECT_EQ(r.phase_durations[2].stage, "total");
  Json j = r;
  EXPECT_EQ(j["categories"][1]["files"], Json::array());
}

TEST(SocialScan, DeepestTargetDecidesAndEachFileCountsOnce) {
  FixtureDir dir("social");
  auto acct = dir / L"acct";
  write_text(acct / L"a.jpg", "12");
  write_text(acct / L"inbox" / L"report", "12345");
  write_text(acct / L"inbox" / L"deep" / L"notes", "1");
  write_text(acct / L"db" / L"msg.db", "123");
  std::vector<ScanTarget> outer{{"微信", acct, C::image_video}};
  std::vector<ScanTarget> inner{{"微信", acct / L"inbox", C::file_transfer}, {"微信", acct / L"db", C::chat_database}};
  // The outer folder is registered first; the deeper ones still decide.
  std::vector<ScanTarget> all = outer;
  all.insert(all.end(), inner.begin(), inner.end());
  auto r = scan_fake({{"微信", all}, {"QQ", {}}});

  EXPECT_EQ(r.detected_apps, std::vector<std::string>{"微信"});
  EXPECT_EQ(paths_of(category(r, "filetransfer")),
            (std::vector<std::string>{text(acct / L"inbox" / L"report"), text(acct / L"inbox" / L"deep" / L"notes")}));
  EXPECT_EQ(paths_of(category(r, "imagevideo")), std::vector<std::string>{text(acct / L"a.jpg")});
  const auto& db = category(r, "chatdatabase");
  ASSERT_EQ(db.files.size(), 1u);
  EXPECT_FALSE(db.files[0].deletable);
  EXPECT_EQ(db.deletable_count, 0u);
  EXPECT_EQ(r.total_files, 4u);
  EXPECT_EQ(r.total_size, 11u);
  EXPECT_EQ(r.deletable_files, 3u);
  EXPECT_EQ(r.deletable_size, 8u);
  // The outer walk does not enter folders already walked.
  ASSERT_EQ(r.slow_paths.size(), 3u);
  for (const auto& s : r.slow_paths) {
    if (s.path == text(acct)) {
      EXPECT_EQ(s.directory_count, 1u);
      EXPECT_EQ(s.file_count, 1u);
    }
    if (s.path == text(acct / L"inbox")) {
      EXPECT_EQ(s.directory_count, 2u);
    }
  }
}

TEST(SocialScan, NestedTargetsWalkEachFolderOnce) {
  // An account's layout: temp holds RWTemp, registered outer first.
  FixtureDir dir("social");
  auto acct = dir / L"wxid_a";
  write_text(acct / L"temp" / L"t1.tmp", "1");
  write_text(acct / L"temp" / L"RWTemp" / L"2024-03" / L"a.dat", "12");
  write_text(acct / L"temp" / L"RWTemp" / L"b.jpg", "123");
  write_text(acct / L"msg" / L"file" / L"2024-01" / L"doc.pdf", "1234");
  write_text(acct / L"msg" / L"file" / L"x.bin", "12345");
  auto r = scan_fake({{"微信",
                       {{"微信", acct / L"temp", C::temp_cache},
                        {"微信", acct / L"temp" / L"RWTemp", C::image_video},
                        {"微信", acct / L"msg" / L"file", C::file_transfer}}}});
  EXPECT_EQ(paths_of(category(r, "imagevideo")),
            (std::vector<std::string>{text(acct / L"temp" / L"RWTemp" / L"b.jpg"),
                                      text(acct / L"temp" / L"RWTemp" / L"2024-03" / L"a.dat")}));
  EXPECT_EQ(paths_of(category(r, "filetransfer")),
            (std::vector<std::string>{text(acct / L"msg" / L"file" / L"x.bin"),
                                      text(acct / L"msg" / L"file" / L"2024-01" / L"doc.pdf")}));
  EXPECT_EQ(r.total_files, 4u);
  // Five folders, each listed by one walk only.
  ASSERT_EQ(r.slow_paths.size(), 3u);
  std::uint64_t folders = 0;
  for (const auto& s : r.slow_paths) {
    folders += s.directory_count;
    if (s.path == text(acct / L"temp")) {
      EXPECT_EQ(s.directory_count, 1u);
      EXPECT_EQ(s.file_count, 0u);
    }
  }
  EXPECT_EQ(folders, 5u);
}

TEST(SocialScan, WalkSpellsPathsAndKeysAsTheWholePathGivesThem) {
  // Names whose lower case needs more than ASCII: final and inner sigma,
  // the Kelvin sign (lowers to "k"), a dotted capital I (two code points),
  // a sigma right after the extension's dot.
  FixtureDir dir("social");
  auto root = dir / L"\u03a4\u03a3";  // ΤΣ
  std::vector<fs::path> files{root / L"\u039f\u0394\u039f\u03a3" / L"\u03a3\u0391.JPG",
                              root / L"\u039f\u0394\u039f\u03a3" / L"\u212a\u0061che.DB",
                              root / L"\u0130mage" / L"x.DAT", root / L"FILE" / L"\u0391\u03a3.\u03a3",
                              root / L"a.jpg"};
  for (const auto& f : files) write_text(f, "1");
  tasks::LoopHelpers helpers(2);
  for (const auto& target : {root, fs::path(platform::to_wide(text(dir.path()) + "/\u03a4\u03a3/"))}) {
    for (auto hint : {C::file_transfer, C::temp_cache}) {
      auto got = collect_target_files(target, "QQ", hint, 0, {}, helpers);
      ASSERT_EQ(got.files.size(), files.size());
      ASSERT_EQ(got.keys.size(), files.size());
      std::vector<std::string> want, seen;
      for (const auto& f : files) want.push_back(text(f));
      for (std::size_t i = 0; i < got.files.size(); ++i) {
        const auto& f = got.files[i];
        seen.push_back(f.path);
        EXPECT_EQ(got.keys[i], chat_path_key(f.path));
        auto name = f.path.substr(f.path.rfind('\\') + 1);
        auto kind = classify_chat_file(chat_lower(f.path), chat_extension(name), hint);
        EXPECT_EQ(f.category, kind.category) << f.path;
        EXPECT_EQ(f.risk_level, kind.risk) << f.path;
      }
      std::sort(want.begin(), want.end());
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, want);
    }
  }
}

TEST(SocialScan, AFolderOfTwoAppsCountsForTheFirst) {
  FixtureDir dir("social");
  write_text(dir / L"shared" / L"x.png", "123");
  auto r = scan_fake(
      {{"微信", {{"微信", dir / L"shared", C::image_video}}}, {"QQ", {{"QQ", dir / L"SHARED\\", C::file_transfer}}}});
  EXPECT_EQ(r.detected_apps, (std::vector<std::string>{"微信", "QQ"}));
  const auto& media = category(r, "imagevideo");
  ASSERT_EQ(media.files.size(), 1u);
  EXPECT_EQ(media.files[0].app_name, "微信");
  EXPECT_EQ(r.total_files, 1u);
}

TEST(SocialScan, LeftOutKindsStillBlockALaterDuplicate) {
  FixtureDir dir("social");
  write_text(dir / L"cache" / L"thumb.jpg", "1234");
  write_text(dir / L"cache" / L"notes", "1");
  auto r = scan_fake(
      {{"微信", {{"微信", dir / L"cache", C::temp_cache}}}, {"QQ", {{"QQ", dir / L"cache", C::image_video}}}});
  EXPECT_EQ(r.total_files, 0u);
  ASSERT_EQ(r.slow_paths.size(), 2u);
  for (const auto& s : r.slow_paths) EXPECT_EQ(s.file_count, 0u);
  auto moments = scan_fake({{"微信", {{"微信", dir / L"cache", C::moments_cache}}}});
  EXPECT_EQ(moments.total_files, 0u);
}

TEST(SocialScan, SixTargetsGiveFiveSlowPaths) {
  FixtureDir dir("social");
  std::vector<ScanTarget> targets;
  for (int i = 0; i < 6; ++i) {
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    auto folder = dir / platform::to_wide("t" + std::to_string(i));
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
    write_text(folder / L"f.jpg", "x");
    targets.push_back({"微信", folder, C::image_video});
  }
  targets.push_back({"微信", dir / L"gone", C::image_video});  // vanished: no record
  auto r = scan_fake({{"微信", targets}});
  ASSERT_EQ(r.slow_paths.size(), 5u);
  for (std::size_t i = 1; i < r.slow_paths.size(); ++i) {
    EXPECT_GE(r.slow_paths[i - 1].duration_ms, r.slow_paths[i].duration_ms);
  }
  for (const auto& s : r.slow_paths) {
    EXPECT_EQ(s.app_name, "微信");
    EXPECT_EQ(s.file_count, 1u);
    EXPECT_EQ(s.directory_count, 1u);
  }
  EXPECT_EQ(r.total_files, 6u);
}

TEST(SocialScan, SparseFileAboveFourGibIsCountedExactly) {
  FixtureDir dir("social");
  constexpr std::uint64_t size = (5ULL << 30) + 7;
  ASSERT_TRUE(test_support::make_sized_file(dir / L"video" / L"big.mp4", size));
  auto r = scan_fake({{"微信", {{"微信", dir / L"video", C::image_video}}}});
  ASSERT_EQ(r.total_files, 1u);
  EXPECT_EQ(r.total_size, size);
  EXPECT_EQ(Json(r)["categories"][2]["files"][0]["size"].get<std::uint64_t>(), size);
}

TEST(SocialScan, HostLinkInsideATargetIsNeitherWalkedNorCounted) {
  FixtureDir dir("social");
  write_text(dir / L"elsewhere" / L"a.jpg", "123");
  write_text(dir / L"elsewhere" / L"sub" / L"b.jpg", "123");
  write_text(dir / L"target" / L"own.jpg", "1");
  write_text(dir / L"target" / L"sub" / L"c.jpg", "1");
  testing::make_dir_link(dir / L"elsewhere", dir / L"target" / L"link");
  auto r = scan_fake({{"微信", {{"微信", dir / L"target", C::image_video}}}});
  EXPECT_EQ(paths_of(category(r, "imagevideo")),
            (std::vector<std::string>{text(dir / L"target" / L"own.jpg"), text(dir / L"target" / L"sub" / L"c.jpg")}));
  ASSERT_EQ(r.slow_paths.size(), 1u);
  EXPECT_EQ(r.slow_paths[0].directory_count, 2u);
  // A linked folder still counts as a folder when a scanner registers it.
  std::vector<ScanTarget> targets;
  add_scan_target(targets, "微信", dir / L"target" / L"link", C::image_video);
  EXPECT_EQ(targets.size(), 1u);
}

TEST(SocialScan, WalkStopsFifteenLevelsDown) {
  FixtureDir dir("social");
  fs::path deep = dir / L"t";
  for (int i = 1; i <= 16; ++i) {
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    deep /= platform::to_wide("d" + std::to_string(i));
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
    write_text(deep / L"f.jpg", "1");
  }
  tasks::LoopHelpers helpers(3);
  auto got = collect_target_files(dir / L"t", "微信", C::image_video, 0, {}, helpers);
  EXPECT_EQ(got.files.size(), 15u);
  EXPECT_EQ(got.directory_count, 16u);
  auto empty = collect_target_files(dir / L"missing", "微信", C::image_video, 0, {}, helpers);
  EXPECT_EQ(empty.directory_count, 0u);
}

TEST(SocialScan, FolderFilesPrecedeSubFolders) {
  FixtureDir dir("social");
  write_text(dir / L"t" / L"a" / L"1.jpg", "1");
  write_text(dir / L"t" / L"b" / L"2.jpg", "1");
  write_text(dir / L"t" / L"z.jpg", "1");
  tasks::LoopHelpers helpers(4);
  auto got = collect_target_files(dir / L"t", "微信", C::image_video, 0, {}, helpers);
  ASSERT_EQ(got.files.size(), 3u);
  EXPECT_EQ(got.files[0].path, text(dir / L"t" / L"z.jpg"));
  EXPECT_EQ(got.directory_count, 3u);
}

TEST(ScanTargets, RegisteredOncePerAppHintAndKey) {
  FixtureDir dir("social");
  write_text(dir / L"WeChat Files" / L"x", "1");
  std::vector<ScanTarget> targets;
  add_scan_target(targets, "微信", platform::to_wide(text(dir / L"WeChat Files") + "\\"), C::image_video);
  std::string lower = text(dir / L"wechat files");
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c == '\\' ? '/' : c; });
  add_scan_target(targets, "微信", platform::to_wide(chat_lower(lower)), C::image_video);
  EXPECT_EQ(targets.size(), 1u);
  add_scan_target(targets, "微信", dir / L"WeChat Files", C::temp_cache);
  add_scan_target(targets, "QQ", dir / L"WeChat Files", C::image_video);
  EXPECT_EQ(targets.size(), 3u);
  add_scan_target(targets, "微信", dir / L"nowhere", C::image_video);
  add_scan_target(targets, "微信", dir / L"WeChat Files" / L"x", C::image_video);
  EXPECT_EQ(targets.size(), 3u);

  std::vector<fs::path> dirs;
  push_unique_dir(dirs, dir / L"WeChat Files");
  push_unique_dir(dirs, dir / L"WECHAT FILES\\");
  push_unique_dir(dirs, dir / L"nowhere");
  EXPECT_EQ(dirs.size(), 1u);
}

TEST(ScanTargets, SystemFolderNames) {
  EXPECT_TRUE(is_system_folder_name(L"D:\\$Recycle.Bin"));
  EXPECT_TRUE(is_system_folder_name(L"E:\\Program Files (x86)"));
  EXPECT_TRUE(is_system_folder_name(L"E:\\WINDOWS"));
  EXPECT_FALSE(is_system_folder_name(L"C:\\Program Files\\Tencent"));
  EXPECT_FALSE(is_system_folder_name(L"C:\\"));
  EXPECT_FALSE(is_system_folder_name(L"C:\\Windows\\.."));
}

TEST(ScanTargets, SubFolderListingsAreCachedPerScan) {
  FixtureDir dir("social");
  write_text(dir / L"a" / L"x", "1");
  write_text(dir / L"b" / L"y", "1");
  write_text(dir / L"file", "1");
  testing::make_dir_link(dir / L"a", dir / L"link");
  SocialScanner ctx;
  auto first = cached_subdirectories(ctx, dir.path());
  auto second = cached_subdirectories(ctx, dir.path());
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.size(), 3u);  // a, b and the link to a folder
  EXPECT_EQ(ctx.subdir_cache->listings.load(), 1u);
}

}  // namespace
}  // namespace marsolin::scanner::social
