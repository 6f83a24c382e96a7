// The rule set built into the program, and the strict reader of rule texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/text.h"
#include "system_slim/extended_cache_rules.h"

namespace marsolin::system_slim {
namespace {

using ::testing::HasSubstr;

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries_of(const Rule& r) {
  Entries out;
  for (const auto& e : r.entries) out.emplace_back(e.dir, e.pattern);
  return out;
}

const Rule* find_rule(const RuleFile& file, const std::string& name) {
  for (const auto& r : file.rules) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

class EmbeddedRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto parsed = parse_cache_rules(embedded_cache_rules());
    ASSERT_TRUE(parsed) << parsed.error();
    file_ = new RuleFile(std::move(*parsed));
  }
  static void TearDownTestSuite() { delete file_; }
  static RuleFile* file_;
};
RuleFile* EmbeddedRules::file_ = nullptr;

TEST_F(EmbeddedRules, HoldsEveryNamedRuleOnceInOrder) {
  // The source tree has no drive letter in the test prefix.
  std::wstring list = platform::to_wide(MARSOLIN_CACHE_RULE_NAMES);
  if (list.starts_with(L"/")) list = L"\\\\?\\unix" + list;
  std::ifstream in(std::filesystem::path(list), std::ios::binary);
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(line);
  ASSERT_EQ(expected.size(), 505u);
  std::vector<std::string> names;
  for (const auto& r : file_->rules) names.push_back(r.name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(names.front(), "Mozilla Firefox Caches");
  EXPECT_EQ(names.back(), "Docker 本地数据");
}

TEST_F(EmbeddedRules, RulesGivenInFull) {
  const std::vector<std::pair<std::string, Entries>> full = {
      {"Mozilla Firefox Caches",
       {{"%AppData%\\Mozilla\\Firefox\\Profiles\\*\\storage\\temporary", "*"},
        {"%LocalAppData%\\Packages\\Mozilla.Firefox_n80bbvh6b1yt2\\LocalCache\\Roaming\\Mozilla\\Firefox\\Profiles\\*",
         "*.corrupt"},
        {"%LocalAppData%\\Packages\\Mozilla.Firefox_n80bbvh6b1yt2\\LocalCache\\Roaming\\Mozilla\\Firefox\\Profiles\\*"
         "\\storage\\temporary",
         "*"}}},
      {"Hauppauge WinTV", {{"%Public%\\WinTV\\Installation Log", "*"}, {"%Public%\\WinTV\\Logs\\minidump", "*"}}},
      {"NVIDIA Geforce Experience",
       {{"%ProgramData%\\NVIDIA Corporation\\GeForce Experience\\Update", "*"},
        {"%SystemDrive%\\NvidiaLogging\\GFExperience", "GridClientLog.log*"}}},
      {"Windows Logs",
       {{"%ProgramData%\\Microsoft\\Diagnosis\\ETLLogs", "*"},
        {"%ProgramData%\\Microsoft\\DiagnosticLogCSP", "*"},
        {"%ProgramData%\\Microsoft\\Windows Security Health\\Logs", "*"},
        {"%ProgramData%\\USOShared\\Logs", "*"},
        {"%SystemDrive%\\PerfLogs\\System\\Diagnostics", "*"},
        {"%SystemDrive%\\PerfLogs\\System\\Performance", "*"},
        {"%WinDir%\\Logs", "*.log"},
        {"%WinDir%\\security\\logs", "*"},
        {"%WinDir%\\System32\\LogFiles", "*"},
        {"%WinDir%\\System32\\WDI\\LogFiles\\StartupInfo", "*"}}},
      {"开发缓存 · NuGet 包", {{"%UserProfile%\\.nuget\\packages", "*"}}},
      {"开发缓存 · NuGet 下载", {{"%LocalAppData%\\NuGet\\v3-cache", "*"}}},
      {"开发缓存 · pip", {{"%LocalAppData%\\pip\\Cache", "*"}}},
      {"开发缓存 · npm", {{"%LocalAppData%\\npm-cache", "*"}}},
      {"开发缓存 · Gradle", {{"%UserProfile%\\.gradle\\caches", "*"}}},
      {"开发缓存 · Maven", {{"%UserProfile%\\.m2\\repository", "*"}}},
      {"开发缓存 · Cargo", {{"%UserProfile%\\.cargo\\registry\\cache", "*"}}},
      {"开发缓存 · Yarn", {{"%LocalAppData%\\Yarn\\Cache", "*"}}},
      {"VS 组件模型缓存", {{"%LocalAppData%\\Microsoft\\VisualStudio", "*"}}},
      {"崩溃转储", {{"%LocalAppData%\\CrashDumps", "*"}}},
      {"Docker 本地数据", {{"%LocalAppData%\\Docker", "*"}}},
  };
  for (const auto& [name, entries] : full) {
    const Rule* r = find_rule(*file_, name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(entries_of(*r), entries) << name;
  }
}

TEST_F(EmbeddedRules, EveryFolderHasTheStatedForm) {
  // One placeholder, then "\"-separated segments; "*" the only wildcard.
  const std::regex form(
      R"(^%(LocalAppData|AppData|ProgramData|WinDir|UserProfile|SystemDrive|Public)%(\\[^\\/%?\[\]]+)*$)");
  std::size_t entries = 0;
  for (const auto& r : file_->rules) {
    EXPECT_GE(r.entries.size(), 1u) << r.name;
    EXPECT_LE(r.entries.size(), 14u) << r.name;
    for (const auto& e : r.entries) {
      ++entries;
      EXPECT_TRUE(std::regex_match(e.dir, form)) << r.name << ": " << e.dir;
      EXPECT_EQ(e.dir.find("**"), std::string::npos) << e.dir;
      EXPECT_FALSE(e.pattern.empty()) << r.name;
    }
  }
  EXPECT_EQ(entries, 971u);
}

TEST_F(EmbeddedRules, TopLevelKeysAndStatsAsWritten) {
  auto doc = Json::parse(embedded_cache_rules());
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"$comment", "source", "sourceLicense", "generatedAt", "stats", "rules"}));
  EXPECT_EQ(doc["sourceLicense"], "CC-BY-SA-4.0");
  EXPECT_EQ(doc["stats"]["kept"], 494);
  EXPECT_THAT(doc["source"].get<std::string>(), HasSubstr("winapp2"));
  EXPECT_EQ(embedded_cache_rules().back(), '\n');
}

TEST(CacheRuleReader, FaultsNameTheirStruct) {
  struct Case {
    const char* text;
    const char* names;
  } cases[] = {
      {R"([])", "expected struct RuleFile"},
      {R"({"$comment": "x"})", "missing field `rules` in struct RuleFile"},
      {R"({"rules": [], "rules": []})", "duplicate field `rules` in struct RuleFile"},
      {R"({"rules": {}})", "struct RuleFile"},
      {R"({"rules": [{"entries": []}]})", "missing field `name` in struct Rule"},
      {R"({"rules": [{"name": "a"}]})", "missing field `entries` in struct Rule"},
      {R"({"rules": [{"name": "a", "name": "b", "entries": []}]})", "duplicate field `name` in struct Rule"},
      {R"({"rules": [{"name": 5, "entries": []}]})", "struct Rule"},
      {R"({"rules": ["a"]})", "expected struct Rule"},
      {R"({"rules": [{"name": "a", "entries": [{"dir": "x"}]}]})", "missing field `pattern` in struct RuleEntry"},
      {R"({"rules": [{"name": "a", "entries": [{"pattern": "*"}]}]})", "missing field `dir` in struct RuleEntry"},
      {R"({"rules": [{"name": "a", "entries": [{"dir": "x", "dir": "y", "pattern": "*"}]}]})",
       "duplicate field `dir` in struct RuleEntry"},
      {R"({"rules": [{"name": "a", "entries": [{"dir": true, "pattern": "*"}]}]})", "struct RuleEntry"},
      {R"({"rules": [{"name": "a", "entries": [7]}]})", "expected struct RuleEntry"},
  };
  for (const auto& c : cases) {
    auto r = parse_cache_rules(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_THAT(r.error(), HasSubstr(c.names)) << c.text;
  }
}

TEST(CacheRuleReader, SkipsEveryOtherKey) {
  auto r = parse_cache_rules(
      R"({"stats": {"kept": 1}, "rules": [{"name": "a", "detects": ["HKCU\\x"], "source": "internal",)"
      R"( "entries": [{"dir": "%AppData%\\x", "pattern": "*", "extra": 1}]}, {"name": "b", "entries": []}]})");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->rules.size(), 2u);
  EXPECT_EQ(entries_of(r->rules[0]), (Entries{{"%AppData%\\x", "*"}}));
  EXPECT_TRUE(r->rules[1].entries.empty());
}

}  // namespace
}  // namespace marsolin::system_slim
