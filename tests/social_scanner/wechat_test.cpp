// The WeChat scanner on fixture layouts: registry answers imported with
// Wine's own reg tool from UTF-16LE .reg files, 3.x and 4.x accounts,
// Documents moved, and the bounded search of fixture drive roots.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/social_scanner/wechat.h"
#include "social_fixture.h"
#include "support/fixture.h"

namespace marsolin::scanner::social {
namespace {

namespace fs = std::filesystem;
using C = SocialCategoryId;
using testing::FixtureDir;
using namespace test;

std::vector<Row> wechat_rows(const std::vector<ScanTarget>& targets) {
  for (const auto& t : targets) EXPECT_EQ(t.app_name, "微信");
  auto rows = test::rows_of(targets);
  for (auto& r : rows) r.app.clear();
  return rows;
}

TEST(WeChatRegistry, SavePathAnswers) {
  FixtureDir dir("wechat");
  TestRegistry reg;
  auto ctx = context_in(dir, reg);
  using K = WeChatSavePath::Kind;

  EXPECT_EQ(read_wechat_save_path(ctx).kind, K::none);

  reg.import(dir, L"[@KEY@Weixin]\r\n\"FileSavePath\"=\" mydocument: \"\r\n");
  EXPECT_EQ(read_wechat_save_path(ctx).kind, K::my_document);
  reg.clear();

  reg.import(dir, L"[@KEY@Weixin]\r\n\"FileSavePath\"=\"MyDocument:\\\\\"\r\n");
  auto backslash = read_wechat_save_path(ctx);
  EXPECT_EQ(backslash.kind, K::absolute);
  EXPECT_EQ(backslash.text, "MyDocument:\\");
  reg.clear();

  // Empty under Weixin: WeChat's key answers, Weixin's InstallPath is not read.
  make_dirs(dir.path(), {L"Apps\\WeChat", L"Apps\\WeChat Files"});
  reg.import(dir, L"[@KEY@Weixin]\r\n\"FileSavePath\"=\"\"\r\n\"InstallPath\"=\"" + reg_text(dir / L"Apps\\WeChat") +
                      L"\"\r\n\r\n[@KEY@WeChat]\r\n\"FileSavePath\"=\"D:\\\\Elsewhere\"\r\n");
  auto empty = read_wechat_save_path(ctx);
  EXPECT_EQ(empty.kind, K::absolute);
  EXPECT_EQ(empty.text, "D:\\Elsewhere");
  reg.clear();

  // Missing: InstallPath of the same key, the install folder before its parent.
  reg.import(dir, L"[@KEY@Weixin]\r\n\"InstallPath\"=\"" + reg_text(dir / L"Apps\\WeChat") +
                      L"\"\r\n\r\n[@KEY@WeChat]\r\n\"FileSavePath\"=\"D:\\\\Elsewhere\"\r\n");
  auto derived = read_wechat_save_path(ctx);
  EXPECT_EQ(derived.kind, K::absolute);
  EXPECT_EQ(derived.text, text(dir / L"Apps\\WeChat Files"));
  make_dirs(dir.path(), {L"Apps\\WeChat\\xwechat_files"});
  EXPECT_EQ(read_wechat_save_path(ctx).text, text(dir / L"Apps\\WeChat\\xwechat_files"));
  reg.clear();

  // REG_MULTI_SZ "a", "b": one text with a line break.
  reg.import(dir, L"[@KEY@Weixin]\r\n\"FileSavePath\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n");
  auto multi = read_wechat_save_path(ctx);
  EXPECT_EQ(multi.kind, K::absolute);
  EXPECT_EQ(multi.text, "a\nb");
  reg.clear();

  // Not text at all: the install folder fallback, which finds nothing here.
  reg.import(dir, L"[@KEY@Weixin]\r\n\"FileSavePath\"=dword:00000001\r\n");
  EXPECT_EQ(read_wechat_save_path(ctx).kind, K::none);
}

TEST(WeChatLayouts, AccountsOfBothVersions) {
  FixtureDir dir("wechat");
  TestRegistry reg;
  auto ctx = context_in(dir, reg);
  auto root = dir / L"Profile\\Documents\\WeChat Files";
  make_dirs(root, {L"wxid_3\\Msg\\Multi", L"wxid_3\\FileStorage\\File", L"wxid_3\\FileStorage\\Image", L"wxid_3\\Cache",
                   L"wxid_4\\db_storage", L"wxid_4\\msg\\file", L"wxid_4\\temp\\RWTemp", L"wxid_4\\business\\sns",
                   L"upper\\MSG", L"both\\db_storage", L"both\\Msg", L"All_Users\\Msg", L"all users\\Msg",
                   L"Applet\\Msg", L"Backup\\Msg", L"WMPF\\Msg", L".tmp\\Msg", L"plain\\other"});
  auto got = wechat_rows(scan_wechat(ctx));
  auto r = [&](const wchar_t* rel, C hint) { return Row{text(root / rel), hint}; };
  std::vector<Row> expected{r(L"wxid_3\\Msg", C::chat_database),
                            r(L"wxid_3\\Msg\\Multi", C::chat_database),
                            r(L"wxid_3\\FileStorage\\Image", C::image_video),
                            r(L"wxid_3\\FileStorage\\File", C::file_transfer),
                            r(L"wxid_3\\Cache", C::temp_cache),
                            r(L"wxid_4\\db_storage", C::chat_database),
                            r(L"wxid_4\\msg\\file", C::file_transfer),
                            r(L"wxid_4\\temp\\RWTemp", C::image_video),
                            r(L"wxid_4\\temp", C::temp_cache),
                            r(L"wxid_4\\business\\sns", C::moments_cache),
                            r(L"upper\\Msg", C::chat_database),
                            r(L"both\\db_storage", C::chat_database)};
  // Accounts come in listing order, which the host decides: compare as sets.
  auto sorted = [](std::vector<Row> v) {
    std::stable_sort(v.begin(), v.end(), [](const Row& a, const Row& b) { return a.path < b.path; });
    return v;
  };
  EXPECT_EQ(sorted(got), sorted(expected));
  EXPECT_EQ(wechat_account_kind(root / L"upper"), WeChatAccountKind::wechat3);
  EXPECT_EQ(wechat_account_kind(root / L"both"), WeChatAccountKind::wechat4);
  EXPECT_EQ(wechat_account_kind(root / L"plain"), WeChatAccountKind::neither);
}

TEST(WeChatLayouts, DocumentsMovedTriesBothFolders) {
  FixtureDir dir("wechat");
  TestRegistry reg;
  auto ctx = context_in(dir, reg);
  ctx.documents = text(dir / L"Moved");
  make_dirs(dir.path(),
            {L"Moved\\WeChat Files\\wxid_a\\Msg", L"Profile\\Documents\\xwechat_files\\wxid_b\\db_storage"});
  auto got = wechat_rows(scan_wechat(ctx));
  EXPECT_EQ(got, (std::vector<Row>{
                     {text(dir / L"Moved\\WeChat Files\\wxid_a\\Msg"), C::chat_database},
                     {text(dir / L"Profile\\Documents\\xwechat_files\\wxid_b\\db_storage"), C::chat_database}}));
}

TEST(WeChatLayouts, RegistryPointingAtAnAccountScansItAsOne) {
  FixtureDir dir("wechat");
  TestRegistry reg;
  auto ctx = context_in(dir, reg);
  make_dirs(dir.path(), {L"Store\\wxid_z\\db_storage", L"Profile\\Documents\\WeChat Files\\wxid_d\\Msg"});
  reg.import(dir, L"[@KEY@Weixin]\r\n\"FileSavePath\"=\"" + reg_text(dir / L"Store\\wxid_z") + L"\"\r\n");
  auto got = wechat_rows(scan_wechat(ctx));
  // The registry answered, so the Documents defaults are not tried.
  EXPECT_EQ(got, (std::vector<Row>{{text(dir / L"Store\\wxid_z\\db_storage"), C::chat_database}}));

  reg.clear();
  reg.import(dir, L"[@KEY@Weixin]\r\n\"FileSavePath\"=\"MyDocument:\\\\\"\r\n");
  EXPECT_EQ(wechat_rows(scan_wechat(ctx)),
            (std::vector<Row>{{text(dir / L"Profile\\Documents\\WeChat Files\\wxid_d\\Msg"), C::chat_database}}));
}

TEST(WeChatDriveSearch, FindsDataFoldersOnceAndSkipsSystemFolders) {
  FixtureDir dir("wechat");
  TestRegistry reg;
  auto ctx = context_in(dir, reg);
  auto d1 = dir / L"D1", d2 = dir / L"D2";
  make_dirs(dir.path(),
            {L"D1\\Data\\xwechat_files\\wxid_4\\db_storage", L"D1\\Users\\bob\\Docs\\WeChat Files\\wxid_3\\Msg",
             L"D1\\Program Files\\WeChat Files\\wxid_p\\Msg", L"D1\\Windows\\a\\WeChat Files\\wxid_w\\Msg",
             L"D1\\deep\\a\\b\\WeChat Files\\wxid_too_deep\\Msg", L"D2\\WeChat Files\\wxid_2\\Msg"});
  ctx.drive_roots = {text(d1) + "\\", text(d2) + "\\"};
  // The registry folder is the same as one the search finds: listed once.
  reg.import(dir, L"[@KEY@Weixin]\r\n\"FileSavePath\"=\"" + reg_text(d2 / L"WeChat Files") + L"\"\r\n");
  auto got = wechat_rows(scan_wechat(ctx));
  auto sorted = [](std::vector<Row> v) {
    std::sort(v.begin(), v.end(), [](const Row& a, const Row& b) { return a.path < b.path; });
    return v;
  };
  EXPECT_EQ(sorted(got), sorted({{text(d2 / L"WeChat Files\\wxid_2\\Msg"), C::chat_database},
                                 {text(d1 / L"Data\\xwechat_files\\wxid_4\\db_storage"), C::chat_database},
                                 {text(d1 / L"Users\\bob\\Docs\\WeChat Files\\wxid_3\\Msg"), C::chat_database}}));
  EXPECT_EQ(got.front().path, text(d2 / L"WeChat Files\\wxid_2\\Msg"));  // the registry's root comes first
}

// The search reads listings ahead on the scan's threads: every folder is
// still listed once, and none that the search would not list.
TEST(WeChatDriveSearch, ReadsAheadOnlyWhatTheSearchLists) {
  FixtureDir dir("wechat");
  auto start = dir / L"start";
  make_dirs(start, {L"a\\x", L"b\\x", L"c\\x", L"d\\x", L"WeChat Files\\wxid_1", L"e\\x", L"f\\x", L"g\\x"});
  std::vector<std::string> order;
  (void)platform::list_folder(start, [&](const platform::WalkEntry& e) {
    order.push_back(e.utf8_name());
    return platform::WalkStep::enter;
  });
  ASSERT_EQ(order.size(), 8u);
  // Sub-folders are popped last-listed first: those after the match are listed.
  auto match_at = std::find(order.begin(), order.end(), "WeChat Files") - order.begin();
  std::uint64_t listed_after = order.size() - static_cast<std::size_t>(match_at) - 1;

  SocialScanner found;
  auto hit = find_dir_named(found, start, "WeChat Files");
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(text(*hit), text(start / L"WeChat Files"));
  EXPECT_EQ(found.subdir_cache->listings.load(), 1 + listed_after);

  SocialScanner missed;
  EXPECT_FALSE(find_dir_named(missed, start, "xwechat_files").has_value());
  EXPECT_EQ(missed.subdir_cache->listings.load(), 9u);  // the start folder and its eight
  EXPECT_EQ(missed.subdir_cache->folders.size(), 9u);
}

// 20,001 sub-folders made on the host side: the search examines at most
// 20,000 folders, the start folder included.
TEST(WeChatDriveSearch, FolderSearchGivesUpAfterTwentyThousand) {
  if (!testing::running_under_wine()) GTEST_SKIP() << "fixture made with host tools";
  FixtureDir dir("wechat");
  auto start = dir / L"many";
  ASSERT_TRUE(platform::make_dirs(start));
  ASSERT_EQ(testing::run_host_program("/bin/sh", {"-c", "cd \"$1\" && seq -f 'd%05g' 0 20000 | xargs mkdir", "sh",
                                                  testing::unix_path_of(start)}),
            0);
  std::vector<std::string> listed;
  (void)platform::list_folder(start, [&](const platform::WalkEntry& e) {
    listed.push_back(e.utf8_name());
    return platform::WalkStep::enter;
  });
  ASSERT_EQ(listed.size(), 20'001u);
  SocialScanner ctx;
  // Pops: the start folder, then the sub-folders last-listed first. The
  // first-listed is popped 20,002nd, the third-listed 20,000th.
  EXPECT_FALSE(find_dir_named(ctx, start, listed[0]).has_value());
  EXPECT_FALSE(find_dir_named(ctx, start, listed[1]).has_value());
  auto hit = find_dir_named(ctx, start, listed[2]);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(text(*hit), text(start) + "\\" + listed[2]);
}

}  // namespace
}  // namespace marsolin::scanner::social
