// The AI tools' cache scan over fixture profiles laid out as the tools lay
// their folders, the profile's roots from the environment, and the scope
// rule as one table.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "scanner/ai_tool_cleaner/caches.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace marsolin::scanner::ai_tools {
namespace {

namespace fs = std::filesystem;
using testing::FixtureDir;
using testing::write_text;

std::string text(const fs::path& p) { return platform::to_utf8(p.native()); }

void put(const fs::path& file, std::size_t size) { write_text(file, std::string(size, 'c')); }

ProfileRoots roots_in(const FixtureDir& dir) {
  return {text(dir / L"home"), text(dir / L"local"), text(dir / L"roaming")};
}

// A group as (tool id, [(relative path, size, count)]).
using Entry = std::tuple<std::string, std::uint64_t, std::uint64_t>;
using Group = std::pair<std::string, std::vector<Entry>>;

std::vector<Group> groups_of(const AiToolScanResult& r, const FixtureDir& dir) {
  std::string base = text(dir.path()) + "\\";
  std::vector<Group> out;
  for (const auto& g : r.groups) {
    Group group{g.tool_id, {}};
    for (const auto& e : g.entries) {
      EXPECT_EQ(e.path.rfind(base, 0), 0u) << e.path;
      EXPECT_EQ(e.name, e.path.substr(e.path.rfind('\\') + 1));
      group.second.emplace_back(e.path.substr(base.size()), e.size, e.file_count);
    }
    out.push_back(std::move(group));
  }
  return out;
}

TEST(AiToolCacheScan, FindsTheCacheFoldersOfEveryToolAsTheToolsLayThem) {
  FixtureDir dir("aitools");
  auto home = dir / L"home";
  auto local = dir / L"local";
  auto roaming = dir / L"roaming";
  // Claude Code: cache names at depths 1 to 5, other capitals walked into.
  put(home / L".claude\\Cache\\a", 50);
  put(home / L".claude\\p\\Code Cache\\a", 40);
  put(home / L".claude\\p\\q\\GPUCache\\a", 30);
  put(home / L".claude\\p\\q\\r\\Crashpad\\a", 20);
  put(home / L".claude\\p\\q\\r\\s\\Cache\\too-deep", 1000);
  put(home / L".dsh\\CACHE\\logs\\a", 11);  // another tool: the file system folds case
  put(home / L".claude\\Logs\\ShaderCache\\a", 12);
  put(home / L".claude\\.tmp\\GrShaderCache\\a", 13);  // .tmp is Codex's only: walked into
  put(home / L".claude\\.tmp\\loose", 1000);
  put(home / L".claude\\downloads\\a", 1000);  // downloads is Doubao's only
  for (const wchar_t* skipped : {L"node_modules", L".git", L"plugins", L"extensions"}) {
    put(home / L".claude" / skipped / L"Cache\\a", 1000);
  }
  put(home / L".claude\\loose-in-root", 1000);
  // Codex: its own .tmp.
  put(home / L".codex\\.tmp\\a", 9);
  // Doubao: its own downloads.
  put(local / L"Doubao\\downloads\\a", 8);
  // A cache inside a cache is one entry.
  put(home / L".gemini\\Cache\\a", 5);
  put(home / L".gemini\\Cache\\Cache\\b", 6);
  // Caches of empty folders give nothing, and a tool with only those no group.
  ASSERT_TRUE(platform::make_dirs(home / L".qwen\\Cache\\empty\\deeper"));
  ASSERT_TRUE(platform::make_dirs(home / L".codebuddy\\logs"));
  // WorkBuddy's three roots in one group; equal sizes keep the root order.
  put(local / L"WorkBuddy\\Cache\\a", 10);
  put(roaming / L"WorkBuddy\\GPUCache\\a", 10);
  put(home / L".workbuddy\\logs\\a", 10);
  // Equal totals keep table order (Cursor before Kimi).
  put(roaming / L"Cursor\\CachedData\\a", 7);
  put(roaming / L"kimi-desktop\\Cache\\a", 7);
  // A link named Cache is ignored; a root that is a link is walked.
  put(dir / L"outside\\Cache\\a", 3000);
  put(dir / L"outside\\b", 3000);
  ASSERT_TRUE(platform::make_dirs(home / L".continue"));
  testing::make_dir_link(dir / L"outside", home / L".continue\\Cache");
  testing::make_dir_link(dir / L"outside", home / L".grok");

  auto result = scan_all_tool_caches(roots_in(dir));

  std::vector<Group> expected = {
      {"grok", {{"home\\.grok\\Cache", 3000, 1}}},
      {"claude-code",
       {{"home\\.claude\\Cache", 50, 1},
        {"home\\.claude\\p\\Code Cache", 40, 1},
        {"home\\.claude\\p\\q\\GPUCache", 30, 1},
        {"home\\.claude\\p\\q\\r\\Crashpad", 20, 1},
        {"home\\.claude\\.tmp\\GrShaderCache", 13, 1},
        {"home\\.claude\\Logs\\ShaderCache", 12, 1}}},
      {"workbuddy",
       {{"local\\WorkBuddy\\Cache", 10, 1},
        {"roaming\\WorkBuddy\\GPUCache", 10, 1},
        {"home\\.workbuddy\\logs", 10, 1}}},
      {"dsh", {{"home\\.dsh\\CACHE\\logs", 11, 1}}},
      {"gemini", {{"home\\.gemini\\Cache", 11, 2}}},
      {"codex", {{"home\\.codex\\.tmp", 9, 1}}},
      {"doubao", {{"local\\Doubao\\downloads", 8, 1}}},
      {"cursor", {{"roaming\\Cursor\\CachedData", 7, 1}}},
      {"kimi", {{"roaming\\kimi-desktop\\Cache", 7, 1}}},
  };
  EXPECT_EQ(groups_of(result, dir), expected);
  EXPECT_EQ(result.total_size, 3000u + 165 + 30 + 11 + 11 + 9 + 8 + 7 + 7);
  EXPECT_EQ(result.total_files, 1u + 6 + 3 + 1 + 2 + 1 + 1 + 1 + 1);
  EXPECT_EQ(result.groups[0].tool_name, "Grok Build");
  // The tool outside the folder is untouched, the root link as it was.
  EXPECT_TRUE(testing::file_exists(dir / L"outside\\Cache\\a"));

  Json j = result;
  EXPECT_TRUE(j.dump().starts_with(R"({"groups":[{"toolId":"grok","toolName":"Grok Build","totalSize":3000,)"));
  Json entry = result.groups[0].entries[0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : entry.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size", "fileCount"}));
}

TEST(AiToolCacheScan, NothingInstalledGivesAnEmptyAnswer) {
  FixtureDir dir("aitools-none");
  auto result = scan_all_tool_caches(roots_in(dir));
  EXPECT_TRUE(result.groups.empty());
  EXPECT_EQ(result.total_size, 0u);
  EXPECT_EQ(result.total_files, 0u);
}

TEST(AiToolProfileRoots, ComeFromTheEnvironmentAtEveryCall) {
  using test_support::ScopedVariable;
  {
    ScopedVariable home(L"USERPROFILE", std::nullopt);
    ScopedVariable local(L"LOCALAPPDATA", L"D:\\L");
    ScopedVariable roaming(L"APPDATA", std::nullopt);
    auto r = resolve_profile_roots();
    EXPECT_EQ(r.home, "C:\\Users\\Default");
    EXPECT_EQ(r.local, "D:\\L");
    EXPECT_EQ(r.roaming, "C:\\Users\\Default\\AppData\\Roaming");
    auto table = ai_tool_definitions(r);
    ASSERT_EQ(table.size(), 17u);
    EXPECT_EQ(table[0].roots, (std::vector<std::string>{"C:\\Users\\Default\\.claude"}));
    EXPECT_EQ(table[2].roots.back(), "C:\\Users\\Default\\AppData\\Roaming\\@deepseek-ai\\dsh-desktop");
    EXPECT_EQ(table[14].display_name, "豆包（Doubao）");
    EXPECT_EQ(table[14].roots, (std::vector<std::string>{"D:\\L\\Doubao"}));
  }
  ScopedVariable home(L"USERPROFILE", L"E:\\me");
  ScopedVariable local(L"LOCALAPPDATA", std::nullopt);
  ScopedVariable roaming(L"APPDATA", L"E:\\R");
  auto r = resolve_profile_roots();
  EXPECT_EQ(r.home, "E:\\me");
  EXPECT_EQ(r.local, "E:\\me\\AppData\\Local");
  EXPECT_EQ(r.roaming, "E:\\R");
}

TEST(AiToolCacheScope, TheRuleAsOneTable) {
  FixtureDir dir("aitools-scope");
  const auto roots = roots_in(dir);
  const std::string home = roots.home;
  put(dir / L"home\\.claude\\file-named\\Cache", 1);
  put(dir / L"elsewhere\\Cache\\a", 1);
  ASSERT_TRUE(platform::make_dirs(dir / L"home\\.claude"));
  testing::make_dir_link(dir / L"elsewhere", dir / L"home\\.claude\\linked");
  testing::make_dir_link(dir / L"elsewhere", dir / L"home\\.grok");
  std::string upper_home = home;
  for (auto& c : upper_home) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string lower_drive = home;
  lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_drive[0])));
  std::string slashed = home + "/.claude/Cache/";
  for (auto& c : slashed) c = c == '\\' ? '/' : c;

  struct Case {
    std::string path;
    bool in_scope;
  };
  const std::vector<Case> cases = {
      {home + "\\.claude\\Cache", true},
      {home + "\\.claude", false},                      // a root itself
      {home + "\\.claude\\CACHE", false},               // the last name in other case
      {home + "\\.claude\\Logs", false},                //
      {home + "\\.claude\\cache", true},                // a name of its own
      {upper_home + "\\.CLAUDE\\a\\Cache", true},       // the root's letters in other case
      {lower_drive + "\\.claude\\Cache", true},         // the drive letter in other case
      {slashed, true},                                  // "/" and a trailing separator
      {home + "\\.claude\\\\Cache\\\\", true},          // repeated separators
      {home + "\\.claude\\.\\Cache", true},             // an inner "."
      {home + "\\.claude\\x\\..\\Cache", false},        // ".."
      {home + "\\.claude\\..\\.claude\\Cache", false},  //
      {"\\\\?\\" + home + "\\.claude\\Cache", false},   // the extended-length prefix
      {home + "\\.claude\\file-named\\Cache", true},    // a file: the rule does not look
      {home + "\\.claude\\gone\\Cache", true},          // missing
      {home + "\\.claude\\linked\\Cache", false},       // a link between root and last name
      {home + "\\.grok\\Cache", true},                  // the root itself a link
      {home + "\\.codex\\.tmp", true},                  // Codex's own name
      {home + "\\.claude\\.tmp", false},                // not Claude Code's
      {roots.local + "\\Doubao\\x\\downloads", true},   //
      {roots.roaming + "\\Other\\Cache", false},        // no tool's root
      {std::string(home + "\\.claude\\") + '\0' + "\\Cache", false},
      {std::string(home + "\\.claude\\Cache") + '\0', false},
      {".\\.claude\\Cache", false},
      {"C:\\", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_managed_cache_path(roots, c.path), c.in_scope) << c.path;
  }
}

TEST(AiToolCacheScope, ComponentsAsThePlatformReadsThem) {
  auto texts = [](std::string_view p) {
    std::vector<std::string> out;
    for (const auto& c : path_components(p)) out.emplace_back(c.text);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts("C:\\a//b\\.\\c\\"), (V{"C:", "\\", "a", "b", "c"}));
  EXPECT_EQ(texts("\\\\server\\share\\x"), (V{"\\\\server\\share", "\\", "x"}));
  EXPECT_EQ(texts("\\\\?\\C:\\x"), (V{"\\\\?\\C:", "\\", "x"}));
  EXPECT_EQ(texts("\\\\?\\UNC\\s\\h\\x"), (V{"\\\\?\\UNC\\s\\h", "\\", "x"}));
  EXPECT_EQ(texts("./a/./b"), (V{".", "a", "b"}));
  EXPECT_EQ(texts("a\\..\\b"), (V{"a", "..", "b"}));
}

}  // namespace
}  // namespace marsolin::scanner::ai_tools
