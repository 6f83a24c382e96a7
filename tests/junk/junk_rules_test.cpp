// The junk categories and their records, the name patterns, the recycle-bin
// metadata and item test, and the commands' category choice.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/junk_scan.h"
#include "core/string_bounds.h"
#include "scanner/junk/categories.h"
#include "scanner/junk/patterns.h"
#include "scanner/junk/recycle_info.h"
#include "scanner/junk/scan_engine.h"

namespace marsolin::scanner::junk {
namespace {

using namespace std::literals;

TEST(JunkCategories, ListsEighteenByDisplayNameInCodeOrder) {
  Json j = Json(category_infos());
  ASSERT_EQ(j.size(), 18u);
  EXPECT_EQ(j[0].dump(),
            R"({"name":"Windows临时文件","description":"系统和应用程序产生的临时文件，可安全删除","risk_level":1})");
  EXPECT_EQ(j[3]["name"], "回收站");
  EXPECT_EQ(j[17]["name"], "DirectX Shader 缓存");
  std::set<std::string> names;
  for (const auto& c : j) names.insert(c["name"].get<std::string>());
  EXPECT_EQ(names.size(), 18u);
  for (auto c : all_categories()) EXPECT_EQ(category_by_display_name(display_name(c)), c);
  EXPECT_FALSE(category_by_display_name("RecycleBin"));
  EXPECT_FALSE(category_by_display_name("回收站 "));
}

TEST(JunkCategories, OnlyOldWindowsIsSystemManaged) {
  for (auto c : all_categories()) {
    auto r = new_category_result(c);
    EXPECT_EQ(r.system_managed, c == CleanupCategory::OldWindowsInstallation) << json_name(c);
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(r.total_size, 0u);
    EXPECT_FALSE(r.has_more);
  }
  EXPECT_EQ(new_category_result(CleanupCategory::OldWindowsInstallation).risk_level, 3);
}

TEST(JunkCategories, RecordsKeepTheirKeysAndWriteNamesNotNumbers) {
  auto r = new_category_result(CleanupCategory::ThirdPartyAppCache);
  r.add({"C:\\a", "a", 5, std::nullopt, 7, false, CleanupCategory::ThirdPartyAppCache});
  Json j = r;
  EXPECT_EQ(
      j.dump(),
      R"({"category":"ThirdPartyAppCache","display_name":"第三方应用缓存","description":"Discord、Teams、网易云音乐等第三方应用的可重建缓存，删除后应用会自动重新生成","risk_level":2,"system_managed":false,"files":[{"path":"C:\\a","name":"a","size":5,"original_path":null,"modified_time":7,"is_dir":false,"category":"ThirdPartyAppCache"}],"total_size":5,"file_count":1,"has_more":false})");
}

TEST(JunkCategories, SortsLargerFirstThenPathBytes) {
  std::vector<JunkFile> files = {{"C:\\b\\x", "", 1, std::nullopt}, {"C:\\a0", "", 1, std::nullopt},
                                 {"C:\\a", "", 1, std::nullopt},    {"C:\\a\\x", "", 1, std::nullopt},
                                 {"c:\\z", "", 9, std::nullopt},    {"D:\\", "", 1, std::nullopt}};
  sort_junk_files(files);
  std::vector<std::string> order;
  for (auto& f : files) order.push_back(f.path);
  EXPECT_EQ(order, (std::vector<std::string>{"c:\\z", "C:\\a", "C:\\a0", "C:\\a\\x", "C:\\b\\x", "D:\\"}));
}

TEST(JunkPatterns, NamesAgainstCategoryPatterns) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"a.log", "*.log", true},
      {"A.LOG", "*.log", true},
      {"a.log.1", "*.log", false},
      {"a.log.log", "*.log", true},
      {"thumbcache_256.db", "thumbcache_*.db", true},
      {"thumbcache.db", "thumbcache_*.db", false},
      {"iconcache_.db", "iconcache_*.db", true},
      {"memory.dmp", "MEMORY.DMP", true},
      {"memory.dmp.old", "MEMORY.DMP", true},
      {"xmemory.dmp", "MEMORY.DMP", false},
      {"anything", "*", true},
      {"", "*", true},
      {"ab", "a*b*", true},
      {"a", "a", true},
      {"b", "a", false},
      {"x.etl", "*.evtx", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_matches_pattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(JunkPatterns, ComponentsMatchWholeNamesWithCase) {
  EXPECT_TRUE(component_matches("Profile 1", "Profile *"));
  EXPECT_FALSE(component_matches("profile 1", "Profile *"));
  EXPECT_FALSE(component_matches("Profile", "Profile *"));
  EXPECT_TRUE(component_matches("abc.default", "*"));
  EXPECT_FALSE(component_matches("Cachex", "Cache"));
  EXPECT_FALSE(component_matches("a.dbx", "*.db"));
}

std::string info_bytes(std::uint64_t version, std::uint64_t size, std::uint64_t filetime, std::u16string_view path,
                       std::uint32_t n) {
  std::string b;
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(version, 8);
  put(size, 8);
  put(filetime, 8);
  put(n, 4);
  for (char16_t u : path) put(u, 2);
  return b;
}

constexpr std::uint64_t k_2023 = (1'700'000'000ull + 11'644'473'600ull) * 10'000'000ull + 9'999'999;

TEST(RecycleInfo, ReadsVersionTwo) {
  auto info = parse_recycle_info(info_bytes(2, 4096, k_2023, u"C:\\文档\\a.txt\0"sv, 12));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->original_path, "C:\\文档\\a.txt");
  EXPECT_EQ(info->size, 4096u);
  EXPECT_EQ(info->deleted_time, 1'700'000'000);
}

TEST(RecycleInfo, RejectsWhatFailsTheLayout) {
  EXPECT_FALSE(parse_recycle_info(info_bytes(1, 1, k_2023, u"C:\\a\0"sv, 5)));  // version 1
  EXPECT_FALSE(parse_recycle_info(info_bytes(2, 1, k_2023, u"C:\\a\0"sv, 6)));  // N beyond the end
  EXPECT_FALSE(parse_recycle_info(info_bytes(2, 1, k_2023, u"C:\\a\0"sv, 0)));  // N = 0
  EXPECT_FALSE(parse_recycle_info(info_bytes(2, 1, k_2023, u"\0C:\\a"sv, 5)));  // nothing before the NUL
  EXPECT_FALSE(parse_recycle_info(info_bytes(2, 1, k_2023, u"  \t\0"sv, 4)));   // blank
  EXPECT_FALSE(parse_recycle_info(std::string(27, '\0')));
  auto early = parse_recycle_info(info_bytes(2, 1, 0, u"C:\\a\0b"sv, 6));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->original_path, "C:\\a");
  EXPECT_EQ(early->deleted_time, 0);  // before 1970
  auto padded = parse_recycle_info(info_bytes(2, 1, k_2023, u" C:\\a "sv, 6));
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->original_path, " C:\\a ");  // used as read
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  auto unpaired = parse_recycle_info(info_bytes(2, 1, k_2023, std::u16string(u"C:\\") + char16_t(0xD800), 4));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  ASSERT_TRUE(unpaired);
  EXPECT_EQ(unpaired->original_path, "C:\\\xEF\xBF\xBD");
}

TEST(RecycleItem, AnchoredAtTheDriveRoot) {
  const std::string sid = "S-1-5-21-1-2-3-1000";
  struct Case {
    const char* path;
    bool item;
  } cases[] = {
      {"C:\\$Recycle.Bin\\S-1-5-21-1-2-3-1000\\$RAB12.txt", true},
      {"c:/$recycle.bin/s-1-5-21-1-2-3-1000/$rab12.txt", true},
      {"\\\\?\\D:\\$Recycle.Bin\\S-1-5-21-1-2-3-1000\\$RCD34\\inner\\photo.jpg", true},
      {"C:\\$Recycle.Bin\\S-1-5-21-1-2-3-1000\\$IAB12.txt", false},
      {"C:\\$Recycle.Bin\\S-1-5-21-1-2-3-1000", false},
      {"C:\\$Recycle.Bin\\S-1-5-21-1-2-3-1000\\$R", false},
      {"C:\\$Recycle.Bin\\S-1-5-21-1-2-3-1001\\$RAB12.txt", false},
      {"C:\\$Recycle.Bin\\S-1-5-21-1-2-3-10000\\$RAB12.txt", false},
      // The marker somewhere deeper is no recycle-bin item.
      {"C:\\Users\\u\\Documents\\$Recycle.Bin\\S-1-5-21-1-2-3-1000\\$Rimportant.docx", false},
      {"C:\\Windows\\System32\\x\\$recycle.bin\\S-1-5-21-1-2-3-1000\\$Rx", false},
      {"\\\\server\\share\\$Recycle.Bin\\S-1-5-21-1-2-3-1000\\$Rx", false},
      {"\\\\?\\UNC\\server\\share\\$Recycle.Bin\\S-1-5-21-1-2-3-1000\\$Rx", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_recycle_item_of(c.path, sid), c.item) << c.path;
  EXPECT_FALSE(is_recycle_item_of("C:\\$Recycle.Bin\\\\$Rx", ""));
}

TEST(QuickScanChoice, NamesChooseCategoriesInCodeOrder) {
  using commands::requested_categories;
  EXPECT_EQ(requested_categories(std::nullopt).size(), 18u);
  EXPECT_EQ(requested_categories(ScanRequest{}).size(), 18u);
  EXPECT_EQ(requested_categories(ScanRequest{std::vector<std::string>{}}).size(), 18u);
  EXPECT_EQ(requested_categories(ScanRequest{std::vector<std::string>{"RecycleBin"}}).size(), 18u);
  EXPECT_EQ(requested_categories(ScanRequest{std::vector<std::string>{"回收站"}}),
            std::vector<CleanupCategory>{CleanupCategory::RecycleBin});
  EXPECT_EQ(requested_categories(ScanRequest{std::vector<std::string>{"日志文件", "回收站", "日志文件", "nope"}}),
            (std::vector<CleanupCategory>{CleanupCategory::RecycleBin, CleanupCategory::LogFiles}));
}

}  // namespace
}  // namespace marsolin::scanner::junk

#include "../ipc/call.h"

namespace marsolin::scanner::junk {
namespace {

using ipc::testing::call;
using ipc::testing::error_of;

TEST(JunkCommands, AnswerThroughTheCommandTable) {
  auto cats = call(ipc::command_table(), "get_categories");
  ASSERT_TRUE(cats.reply && cats.reply->ok);
  EXPECT_EQ(cats.reply->value.size(), 18u);
  EXPECT_EQ(cats.reply->value[3]["name"], "回收站");

  EXPECT_EQ(error_of(call(ipc::command_table(), "scan_category", Json{{"categoryName", "RecycleBin"}})),
            "未知分类: RecycleBin");
  EXPECT_EQ(error_of(call(ipc::command_table(), "scan_category", Json{{"categoryName", "回收站 "}})),
            "未知分类: 回收站 ");
  auto bin = call(ipc::command_table(), "scan_category", Json{{"categoryName", "回收站"}});
  ASSERT_TRUE(bin.reply && bin.reply->ok) << error_of(bin);
  EXPECT_EQ(bin.reply->value["category"], "RecycleBin");

  EXPECT_EQ(error_of(call(ipc::command_table(), "get_deep_junk_category_page",
                          Json{{"scanId", "deep-0-0"}, {"categoryName", "回收站"}, {"offset", 0}})),
            "深度扫描结果已过期，请重新扫描");
  auto cancel = call(ipc::command_table(), "cancel_deep_junk_scan");
  ASSERT_TRUE(cancel.reply && cancel.reply->ok);
  EXPECT_TRUE(cancel.reply->value.is_null());
}

TEST(QuickJunkScreen, APathIsJunkOnlyWhereTheQuickScanWouldListIt) {
  const std::vector<QuickJunkRoot> roots = {
      {"C:\\Users\\u\\AppData\\Local\\Temp", {"*"}},
      {"C:\\Windows\\Logs", {"*.log", "*.etl", "*.evtx"}},
      {"C:\\Windows\\Installer\\$PatchCache$", {"*"}},
      {"C:\\Windows\\MEMORY.DMP", {"*.dmp", "MEMORY.DMP"}},
      {"C:\\Windows\\Temp", {"*"}},
  };
  const std::string deep = "C:\\Users\\u\\AppData\\Local\\Temp\\1\\2\\3\\4\\5\\6\\7\\8\\9\\";
  const std::pair<std::string, bool> cases[] = {
      {"C:\\Users\\u\\AppData\\Local\\Temp\\a.tmp", true},
      {"c:/users/U/appdata/local/temp/sub/x.dat", true},
      {deep + "ten.tmp", true},
      {deep + "10\\eleven.tmp", false},  // below the walk's depth
      {"C:\\Windows\\Temp", false},      // a root folder itself
      {"C:\\Users\\u\\AppData\\Local\\TempX\\a.tmp", false},
      {"C:\\Users\\u\\AppData\\Local\\Temp\\..\\..\\..\\Documents\\thesis.docx", false},
      {"C:\\Users\\u\\Documents\\a.tmp", false},
      {"C:\\Users\\u\\AppData\\Local\\Temp\\EBWebView\\Default\\Local Storage\\x", false},
      {"C:\\Windows\\Logs\\setup.log", true},
      {"C:\\Windows\\Logs\\setup.txt", false},     // not a name the category wants
      {"C:\\Windows\\Logs\\CBS\\CBS.log", false},  // a folder the walk skips
      {"C:\\Windows\\Logs\\x\\driver.dll.log", true},
      {"C:\\Windows\\Installer\\$PatchCache$\\p.msp", false},  // the scan never lists the MSI cache
      {"C:\\Windows\\MEMORY.DMP", true},                       // a root that is a file
  };
  for (const auto& [path, junk] : cases) EXPECT_EQ(is_quick_junk_path(path, roots), junk) << path;
}

}  // namespace
}  // namespace marsolin::scanner::junk
