// The extended cache scan over fixture trees. extended_cache_fixtures.sh lays
// what only the Linux side can make (host symlinks, 60,001 files) under
// C:\marsolin-xcache with find's totals beside them; the rest is made here,
// as sparse files. Variables are set inside this process.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/json.h"
#include "platform/text.h"
#include "support/scratch.h"
#include "system_slim/extended_cache.h"
#include "system_slim/extended_cache_rules.h"

namespace marsolin::system_slim {
namespace {

using test_support::make_sized_file;
using test_support::ScopedVariable;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr std::uint64_t MiB = 1024 * 1024;
const std::filesystem::path k_host_fixtures = L"C:\\marsolin-xcache";

std::map<std::string, std::uint64_t> host_expectations() {
  std::map<std::string, std::uint64_t> out;
  std::ifstream in(k_host_fixtures / L"expected.txt");
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = std::stoull(line.substr(eq + 1));
  }
  return out;
}

std::string utf8(const std::filesystem::path& p) { return platform::to_utf8(p.native()); }

// A rule text of one rule per (name, dirs).
std::string rule_text(const std::vector<std::pair<std::string, std::vector<std::string>>>& rules) {
  Json doc = {{"rules", Json::array()}};
  for (const auto& [name, dirs] : rules) {
    Json entries = Json::array();
    for (const auto& d : dirs) entries.push_back({{"dir", d}, {"pattern", "*"}});
    doc["rules"].push_back({{"name", name}, {"detects", Json::array()}, {"entries", entries}});
  }
  return doc.dump();
}

class ExtendedCacheScan : public ::testing::Test {
 protected:
  test_support::ScratchFolder scratch_{L"xcache"};
  ScopedVariable root_{L"MXC_ROOT", scratch_.path().native()};

  void file(const std::wstring& rel, std::uint64_t bytes) { ASSERT_TRUE(make_sized_file(scratch_ / rel, bytes)); }
};

TEST(ExtendedCacheHost, TotalsEqualFindAndLinksAreNotFollowed) {
  auto expected = host_expectations();
  ASSERT_TRUE(expected.count("tree_bytes")) << "run through extended_cache_fixtures.sh";
  ScopedVariable local(L"LOCALAPPDATA", k_host_fixtures.native());

  auto tree = scan_extended_cache_rules("tree", "%LocalAppData%\\tree");
  ASSERT_TRUE(tree);
  // find -type f does not follow the links inside, which lead to 100 MiB.
  EXPECT_EQ(tree->size, expected["tree_bytes"]);
  EXPECT_THAT(tree->paths, ElementsAre(utf8(k_host_fixtures / L"tree")));

  // A rule folder that is itself a link is not measured through.
  EXPECT_FALSE(scan_extended_cache_rules("link", "%LocalAppData%\\rootlink"));
}

TEST(ExtendedCacheHost, CountsAtMostSixtyThousandFiles) {
  auto expected = host_expectations();
  ASSERT_EQ(expected["many_files"], 60'001u) << "run through extended_cache_fixtures.sh";
  ScopedVariable local(L"LOCALAPPDATA", k_host_fixtures.native());
  auto many = scan_extended_cache_rules("many", "%LocalAppData%\\many");
  ASSERT_TRUE(many);
  // Every file is 1 KiB: which one is left out does not change the sum.
  EXPECT_EQ(many->size, 60'000u * 1024);
}

TEST_F(ExtendedCacheScan, ThresholdAppliesToEachEntryAlone) {
  file(L"a1\\f", 15 * MiB);
  file(L"a2\\f", 15 * MiB);
  file(L"b1\\f", 25 * MiB);
  file(L"b2\\f", 15 * MiB);
  auto r = scan_extended_cache(
      rule_text({{"A", {"%MXC_ROOT%\\a1", "%MXC_ROOT%\\a2"}}, {"B", {"%MXC_ROOT%\\b1", "%MXC_ROOT%\\b2"}}}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->items.size(), 1u);
  EXPECT_EQ(r->items[0].name, "B");
  EXPECT_EQ(r->items[0].size, 25 * MiB);
  EXPECT_THAT(r->items[0].paths, ElementsAre(utf8(scratch_ / L"b1")));
  EXPECT_EQ(r->total_size, 25 * MiB);
  EXPECT_EQ(r->scanned_rules, 4u);
}

TEST_F(ExtendedCacheScan, FourMatchesGiveThreePathsAndTheWholeSize) {
  for (const wchar_t* w : {L"w1", L"w2", L"w3", L"w4"}) file(std::wstring(L"four\\") + w + L"\\cache\\f", 6 * MiB);
  file(L"four\\w5\\other\\f", 6 * MiB);
  auto item = scan_extended_cache_rules("four", "%MXC_ROOT%\\four\\*\\cache");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->size, 24 * MiB);
  EXPECT_THAT(item->paths, ElementsAre(utf8(scratch_ / L"four\\w1\\cache"), utf8(scratch_ / L"four\\w2\\cache"),
                                       utf8(scratch_ / L"four\\w3\\cache")));
}

TEST_F(ExtendedCacheScan, TwentyLargestOfTwentyFive) {
  // Sizes in MiB by rule number, in no order of their own; all above 20 MiB.
  const int mib[25] = {21, 28, 35, 42, 24, 31, 38, 45, 27, 34, 41, 23, 30,
                       37, 44, 26, 33, 40, 22, 29, 36, 43, 25, 32, 39};
  std::vector<std::pair<std::string, std::vector<std::string>>> rules;
  for (int i = 0; i < 25; ++i) {
    file(L"r" + std::to_wstring(i) + L"\\f", mib[i] * MiB);
    rules.push_back({"rule " + std::to_string(i), {"%MXC_ROOT%\\r" + std::to_string(i)}});
  }
  auto r = scan_extended_cache(rule_text(rules));
  ASSERT_TRUE(r) << r.error();
  std::vector<std::pair<std::string, std::uint64_t>> got;
  for (const auto& item : r->items) got.push_back({item.name, item.size / MiB});
  // Largest first; the five smallest (21 to 25 MiB) are left out.
  const std::vector<std::pair<std::string, std::uint64_t>> top20 = {
      {"rule 7", 45},  {"rule 14", 44}, {"rule 21", 43}, {"rule 3", 42},  {"rule 10", 41},
      {"rule 17", 40}, {"rule 24", 39}, {"rule 6", 38},  {"rule 13", 37}, {"rule 20", 36},
      {"rule 2", 35},  {"rule 9", 34},  {"rule 16", 33}, {"rule 23", 32}, {"rule 5", 31},
      {"rule 12", 30}, {"rule 19", 29}, {"rule 1", 28},  {"rule 8", 27},  {"rule 15", 26}};
  EXPECT_EQ(got, top20);
  EXPECT_EQ(r->total_size, 710 * MiB);  // 26 + 27 + ... + 45
  EXPECT_EQ(r->scanned_rules, 25u);
}

TEST_F(ExtendedCacheScan, EntriesOfOneNameMerge) {
  file(L"m1\\f", 21 * MiB);
  file(L"m2\\f", 22 * MiB);
  file(L"z\\f", 30 * MiB);
  auto r = scan_extended_cache(rule_text(
      {{"dup", {"%MXC_ROOT%\\m1"}}, {"Zed", {"%MXC_ROOT%\\z"}}, {"dup", {"%MXC_ROOT%\\m2", "%MXC_ROOT%\\m1"}}}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0].name, "dup");
  EXPECT_EQ(r->items[0].size, 64 * MiB);  // m1 counts once per entry that names it
  EXPECT_THAT(r->items[0].paths, ElementsAre(utf8(scratch_ / L"m1"), utf8(scratch_ / L"m2")));
  EXPECT_EQ(Json(*r).dump().substr(0, 14), R"({"total_size":)");
}

TEST_F(ExtendedCacheScan, WildcardsAreTheRulesOwnAndCaseSensitive) {
  file(L"a\\GPUCache\\f", 21 * MiB);
  file(L"b\\gpucache\\f", 21 * MiB);
  file(L"c\\cache\\f", 21 * MiB);
  file(L"d\\star\\f", 21 * MiB);
  EXPECT_TRUE(scan_extended_cache_rules("a", "%MXC_ROOT%\\a\\*Cache"));
  EXPECT_FALSE(scan_extended_cache_rules("b", "%MXC_ROOT%\\b\\*Cache"));
  // A plain segment is looked up as the file system does.
  EXPECT_TRUE(scan_extended_cache_rules("b", "%MXC_ROOT%\\b\\GPUCACHE"));
  EXPECT_TRUE(scan_extended_cache_rules("c", "%MXC_ROOT%\\c\\cach?"));
  EXPECT_FALSE(scan_extended_cache_rules("c", "%MXC_ROOT%\\c\\cach??"));
  EXPECT_TRUE(scan_extended_cache_rules("d", "%MXC_ROOT%\\d\\st*r"));
  // What a variable brings is literal, "*" included.
  ScopedVariable starred(L"MXC_STAR", (scratch_.path() / L"d\\st*r").native());
  EXPECT_FALSE(scan_extended_cache_rules("d", "%MXC_STAR%"));
}

TEST_F(ExtendedCacheScan, UnsetVariableDropsOnlyItsEntry) {
  file(L"pub\\f", 30 * MiB);
  file(L"own\\f", 21 * MiB);
  ScopedVariable pub(L"PUBLIC", std::nullopt);
  auto r = scan_extended_cache(rule_text({{"both", {"%Public%", "%MXC_ROOT%\\own"}}}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->items.size(), 1u);
  EXPECT_EQ(r->items[0].size, 21 * MiB);
  EXPECT_EQ(r->scanned_rules, 2u);
}

TEST_F(ExtendedCacheScan, WinDirWithoutSystemRootIsCWindows) {
  std::filesystem::path logs = L"C:\\windows\\Logs\\marsolin-xcache-" + std::to_wstring(::GetCurrentProcessId());
  std::filesystem::path log_files =
      L"C:\\windows\\system32\\LogFiles\\marsolin-xcache-" + std::to_wstring(::GetCurrentProcessId());
  ASSERT_TRUE(make_sized_file(logs / L"big.log", 21 * MiB));
  ASSERT_TRUE(make_sized_file(log_files / L"big.log", 21 * MiB));
  file(L"win\\Logs\\f", 22 * MiB);
  {
    ScopedVariable root(L"SystemRoot", std::nullopt);
    auto item = scan_extended_cache_rules("logs", "%WinDir%\\Logs");
    ASSERT_TRUE(item);
    EXPECT_THAT(item->paths, ElementsAre("C:\\Windows\\Logs"));
    EXPECT_GE(item->size, 21 * MiB);
    // The system's own folders are never measured.
    EXPECT_FALSE(scan_extended_cache_rules("system", "%WinDir%\\System32\\LogFiles"));
  }
  {
    ScopedVariable root(L"SystemRoot", (scratch_.path() / L"win").native());
    auto item = scan_extended_cache_rules("logs", "%windir%\\Logs");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size, 22 * MiB);
  }
  test_support::remove_tree(logs);
  test_support::remove_tree(log_files);
}

TEST(ExtendedCachePaths, ProtectedPrefixes) {
  struct Case {
    const char* path;
    bool is_protected;
  } cases[] = {
      {"C:\\Windows\\System32\\LogFiles", true},
      {"c:/windows/system32", true},
      {"C:\\Windows\\System32x", true},  // a plain text prefix
      {"C:\\Program Files (x86)\\App\\Cache", true},
      {"C:\\ProgramData\\Microsoft\\Windows Defender\\Scans", true},
      {"C:\\Windows\\security\\logs", true},
      {"C:\\$Recycle.Bin\\S-1-5", true},
      {"C:\\Users\\Public\\Desktop\\x", true},
      {"", true},
      {"C:\\", true},
      {"c:/", true},
      {"C:\\Windows\\Logs", false},
      {"C:\\ProgramData\\USOShared\\Logs", false},
      {"C:\\Users\\Public\\WinTV", false},
      {"D:\\Windows\\System32\\LogFiles", false},
      {"C:\\Windowsx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_protected_cache_path(c.path), c.is_protected) << c.path;
}

TEST(ExtendedCacheCommand, ScansEveryEmbeddedEntry) {
  // Counted by Python's json over the rule file the program embeds.
  auto expected = host_expectations();
  ASSERT_TRUE(expected.count("rule_entries")) << "run through extended_cache_fixtures.sh";
  auto r = scan_extended_cache(embedded_cache_rules());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->scanned_rules, expected["rule_entries"]);

  auto bad = scan_extended_cache(R"({"rules": [{"name": "a"}]})");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error(), StartsWith("清理规则解析失败：missing field `entries`"));
}

}  // namespace
}  // namespace marsolin::system_slim
