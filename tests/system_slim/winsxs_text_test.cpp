// Reading DISM's text: the analysis report, size lines, the percentage scan
// and its line reader; the two WinSxS items; the cache file's text.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "dism_fixture.h"
#include "platform/text.h"
#include "system_slim/winsxs_cache.h"
#include "system_slim/winsxs_items.h"
#include "system_slim/winsxs_report.h"

namespace marsolin::system_slim {
namespace {

constexpr std::uint64_t k_mb = 1ull << 20;

TEST(WinsxsReport, EnglishAndChineseReportsGiveTheSameResult) {
  for (const char* name : {"analyze_en.txt", "analyze_zh.txt"}) {
    std::string text = test_support::dism_fixture(name);
    ASSERT_FALSE(text.empty()) << name;
    auto r = parse_winsxs_report(text);
    EXPECT_EQ(r.reclaimable_size, 1'883'515'124u) << name;
    EXPECT_EQ(r.reclaimable_packages, 2u) << name;
    EXPECT_TRUE(r.cleanup_recommended) << name;
    EXPECT_TRUE(r.analysis_succeeded) << name;
  }
}

TEST(WinsxsReport, SizeLines) {
  struct Case {
    const char* line;
    std::uint64_t bytes;
  } cases[] = {
      {"backups and disabled features : 1.41 gb", 1'513'975'971},
      {"cache and temporary data : 352.42 mb", 369'539'153},
      {"cache and temporary data : 12 kb", 12 * 1024},
      // Units the tool may print besides KB/MB/GB count as what they are.
      {"cache and temporary data : 512 bytes", 512},
      {"cache and temporary data : 1.5 tb", 1'649'267'441'664},
      {"cache and temporary data : 0 bytes", 0},
      // No unit: the last number, in megabytes.
      {"cache and temporary data : 7", 7 * k_mb},
      {"cache and temporary data : 3 of 7", 7 * k_mb},
      {"cache and temporary data : 2.5gb", 2'684'354'560},
      {"cache and temporary data : .5 mb", k_mb / 2},
      // "1.2.3" does not read; the run "2.3" at the next digit does.
      {"cache and temporary data : 1.2.3 gb", 2'469'606'195},
      {"cache and temporary data : n/a", 0},
      {"cache and temporary data : 99999999999999999999 tb", ~0ull},
  };
  for (const auto& c : cases) EXPECT_EQ(size_line_bytes(c.line), c.bytes) << c.line;
}

TEST(WinsxsReport, LinesOfEachKind) {
  struct Case {
    const char* text;
    WinsxsAnalyzeResult expected;
  } cases[] = {
      {"Backups and Disabled Features : 1.41 GB\nCache and Temporary Data : 352.42 MB\n",
       {1'883'515'124, false, 0, false}},
      {"Number of Reclaimable Packages : 2\n", {0, false, 2, true}},
      {"Number of Reclaimable Packages : 99999999999\n", {0, false, 0, true}},
      {"Number of Reclaimable Packages : 3\nNumber of Reclaimable Packages : 5", {0, false, 5, true}},
      {"Component Store Cleanup Recommended : Yes\n", {0, true, 0, true}},
      {"Component Store Cleanup Recommended : Yes\r\nComponent Store Cleanup Recommended : No\r\n",
       {0, false, 0, true}},
      {"Component Store Cleanup Recommended : Yes\nComponent Store Cleanup Recommended : Maybe\n", {0, true, 0, true}},
      {"Component Store Cleanup Recommended : true", {0, true, 0, true}},
      {"是否建议执行清理：否\n", {0, false, 0, true}},
      {"可回收的组件包 : 7\n", {0, false, 7, true}},
      {"\n\n  \r\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_winsxs_report(c.text), c.expected) << c.text;
}

TEST(WinsxsReport, PercentScan) {
  struct Case {
    const char* line;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"[=========               18.3%                ]", 18},
      {"5 of 10: 50%", 50},
      {"Version: 10.0.19045.3803", std::nullopt},
      {"100.0%", 100},
      {"12.9%", 12},
      {"150%", 150},
      {"10% of 40%", 10},
      {"-5%", 5},
      {"1e2%", 100},
      {"0%", 0},
      {"99999999999%", 4'294'967'295u},
      {"no digits %", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_percent(c.line), c.value) << c.line;
}

TEST(WinsxsReport, LineReaderSendsOnlyRisingValuesOfEndedLines) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::uint32_t> sent;
  } cases[] = {
      {{"a 5%\n", "b 3%\n", "c 7%\n"}, {5, 7}},
      // A bar redrawn by CR is one line until its LF: only its first value counts.
      {{"[ 10.0% ]\r[ 20.0% ]\r", "[ 30.0% ]\n"}, {10}},
      // A line cut between chunks is scanned whole.
      {{"[ 4", "2.5% ]", "\n"}, {42}},
      {{"0%\n"}, {}},
      {{"50%\n", "99%"}, {50}},
      {{"150%\n", "100%\n"}, {150}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> sent;
    PercentLines lines([&sent](std::uint32_t v) { sent.push_back(v); });
    for (const auto& chunk : c.chunks) lines.feed(chunk);
    EXPECT_EQ(sent, c.sent) << c.chunks.front();
  }
}

// ---- items -----------------------------------------------------------

TEST(WinsxsItems, StatesOfTheTwoItems) {
  struct Case {
    WinsxsAnalyzeResult result;
    bool analyzing;
    std::optional<std::string> error;
    const char* status;
    bool enabled, actionable;
    const char* action;
    const char* reset_action;
  } cases[] = {
      {{1'883'515'124, true, 2, true},
       false,
       std::nullopt,
       "DISM 建议清理，发现 2 个可回收组件包",
       true,
       true,
       "开始清理",
       "深度清理"},
      {{0, false, 0, true},
       false,
       std::nullopt,
       "DISM 未发现明确可回收的组件包，当前无需执行组件清理",
       false,
       false,
       "无需清理",
       "无需清理"},
      {{},
       true,
       std::nullopt,
       "首次分析通常需要 2-3 分钟，这段时间可以先处理其他项目",
       false,
       false,
       "分析中…",
       "分析中…"},
      {{5 * k_mb, false, 0, true},
       true,
       std::nullopt,
       "DISM 建议清理，发现 0 个可回收组件包",
       true,
       false,
       "分析中…",
       "分析中…"},
      {{},
       false,
       std::string("\n  \n DISM 分析失败: Error: 740 \nsecond line"),
       "未能读取组件存储信息：DISM 分析失败: Error: 740",
       false,
       true,
       "执行清理",
       "深度清理"},
      {{},
       false,
       std::string("  \n "),
       "未能读取组件存储信息（通常是没有管理员权限，或 DISM 分析失败），以管理员身份重新检测可获取准确占用",
       false,
       true,
       "执行清理",
       "深度清理"},
  };
  for (const auto& c : cases) {
    auto items = build_winsxs_items(c.result, c.analyzing, c.error);
    ASSERT_EQ(items.size(), 2u);
    const auto& store = items[0];
    const auto& reset = items[1];
    EXPECT_EQ(store.id, "winsxs");
    EXPECT_EQ(reset.id, "winsxs_resetbase");
    EXPECT_EQ(store.status_text, c.status);
    EXPECT_EQ(store.enabled, c.enabled) << c.status;
    EXPECT_EQ(store.size, c.result.reclaimable_size);
    EXPECT_EQ(store.actionable, c.actionable) << c.status;
    EXPECT_EQ(store.action_text, c.action) << c.status;
    EXPECT_EQ(store.analyzing, c.analyzing);
    EXPECT_FALSE(reset.enabled);
    EXPECT_EQ(reset.size, 0u);
    EXPECT_EQ(reset.actionable, c.actionable);
    EXPECT_EQ(reset.action_text, c.reset_action) << c.status;
    EXPECT_EQ(reset.analyzing, c.analyzing);
  }
}

TEST(WinsxsItems, ItemKeysInOrder) {
  Json j = build_winsxs_items({}, false, std::nullopt)[1];
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "warning", "status_text", "enabled", "size",
                                            "actionable", "action_text", "analyzing"}));
  EXPECT_EQ(j["name"], "深度清理（ResetBase）");
}

TEST(WinsxsItems, ALongErrorLineIsCutAfter120Characters) {
  std::string line;
  for (int i = 0; i < 200; ++i) line += "组";
  auto items = build_winsxs_items({}, false, "  " + line + "\nmore");
  std::string expected = "未能读取组件存储信息：";
  for (int i = 0; i < 120; ++i) expected += "组";
  EXPECT_EQ(items[0].status_text, expected + "…");

  std::string exact(120, 'x');
  EXPECT_EQ(first_error_line(exact), exact);
  EXPECT_EQ(first_error_line(exact + "y"), exact + "…");
}

// ---- cache text --------------------------------------------------------

std::chrono::system_clock::time_point at_unix(std::int64_t s) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(s));
}

TEST(WinsxsCache, WrittenCompact) {
  WinsxsAnalyzeResult r{1'883'515'124, true, 2, true};
  EXPECT_EQ(winsxs_cache_text(r, at_unix(1'700'000'000)),
            R"({"schema_version":2,"result":{"reclaimable_size":1883515124,"cleanup_recommended":true,)"
            R"("reclaimable_packages":2,"analysis_succeeded":true},"cached_at_unix":1700000000})");
  EXPECT_NE(winsxs_cache_text(r, at_unix(-5)).find(R"("cached_at_unix":0})"), std::string::npos);
}

TEST(WinsxsCache, ReadingAcceptsOnlyValidFiles) {
  const std::int64_t now = 1'700'100'000;
  auto file = [](std::int64_t cached_at, const char* schema = "2", const char* succeeded = "true",
                 const char* extra = "") {
    return std::string(R"({"cached_at_unix":)") + std::to_string(cached_at) + extra + R"(,"schema_version":)" + schema +
           R"(,"result":{"analysis_succeeded":)" + succeeded +
           R"(,"reclaimable_packages":2,"cleanup_recommended":true,"reclaimable_size":1024}})";
  };
  struct Case {
    std::string text;
    std::int64_t now;
    bool valid;
  } cases[] = {
      {file(now - 86'400), now, true},
      {file(now - 86'401), now, false},
      {file(now + 5'000), now, true},
      {file(now - 999'999), -10, true},  // a clock before 1970 accepts any age
      {file(now, "1"), now, false},
      {file(now, "2", "false"), now, false},
      {file(now, "2", "true", R"(,"written_by":"x")"), now, true},
      {R"({"schema_version":2,"result":{"reclaimable_size":1,"cleanup_recommended":true,"reclaimable_packages":2,"analysis_succeeded":true}})",
       now, false},
      {R"({"schema_version":2,"result":{"reclaimable_size":1,"reclaimable_packages":2,"analysis_succeeded":true},"cached_at_unix":1})",
       1, false},
      {file(now).substr(0, 40), now, false},
      {"", now, false},
  };
  for (const auto& c : cases) {
    auto r = parse_winsxs_cache(c.text, at_unix(c.now));
    EXPECT_EQ(r.has_value(), c.valid) << c.text;
    if (r && c.valid) {
      EXPECT_EQ(*r, (WinsxsAnalyzeResult{1024, true, 2, true}));
    }
  }
}

}  // namespace
}  // namespace marsolin::system_slim
