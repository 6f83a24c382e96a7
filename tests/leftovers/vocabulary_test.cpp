// The leftover vocabulary as tables: the cases of its rules, and the name
// forms against Python's own lower-casing and Unicode properties.
#include "scanner/leftovers/vocabulary.h"

#include <gtest/gtest.h>

#include <limits>

#include "common.h"
#include "platform/case_fold.h"
#include "scanner/leftovers/records.h"

namespace marsolin::scanner::leftovers {
namespace {

TEST(KnownFolders, TheListHoldsItsPatternsInOrder) {
  auto patterns = build_known_folder_patterns();
  ASSERT_EQ(patterns.size(), 123u);
  EXPECT_EQ(patterns.front().text, "microsoft");
  EXPECT_EQ(patterns.back().text, "comfyui");
  EXPECT_EQ(generic_name_words().size(), 57u);
}

TEST(KnownFolders, NamesMatchByTheirPatternKind) {
  const auto patterns = build_known_folder_patterns();
  struct Case {
    const char* name;
    bool known;
  } cases[] = {
      {"Microsoft", true},       {"microsoft", true},
      {"Microsoft Edge", false}, {"Python311", true},
      {"python3.12", true},      {"Python", true},
      {"Python2", false},        {"Visual Studio Code", true},
      {".vscode", true},         {".cache", true},
      {"googledrive", false},    {"Opera GX", true},
      {"CapCutPro", true},       {"JianyingPro Drafts", true},
      {"WeChat", true},          {"ΜICROSOFT", false},
      {"Battle.net", true},      {"", false},
      {"Acme", false},           {"EA", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_known_folder_name(patterns, c.name), c.known) << c.name;
  // The two wildcard forms besides ".*".
  std::vector<KnownFolderPattern> ends = {{PatternKind::Wildcard, "*cache"}, {PatternKind::Wildcard, "exact"}};
  EXPECT_TRUE(is_known_folder_name(ends, "ShaderCache"));
  EXPECT_FALSE(is_known_folder_name(ends, "cached"));
  EXPECT_TRUE(is_known_folder_name(ends, "Exact"));
  EXPECT_FALSE(is_known_folder_name(ends, "exactly"));
}

TEST(NamePatterns, HandWrittenMatchersFollowTheirExpressions) {
  struct Case {
    const char* text;
    bool reverse_domain, version, updater, cache;
  } cases[] = {
      {"com.example.app", true, false, false, false},
      {"com.example", false, false, false, false},
      {"com.1example.app", false, false, false, false},
      {"com.example.app.", false, false, false, false},
      {"3.9.12", false, true, false, false},
      {"v1.2", false, true, false, false},
      {"1.2.3.4", false, true, false, false},
      {"1.2.3.4.5", false, false, false, false},
      {"v12", false, false, false, false},
      {"1..2", false, false, false, false},
      {"V1.2", false, false, false, false},
      {"\xd9\xa1.\xd9\xa2", false, true, false, false},          // Arabic-Indic digits
      {"\xef\xbc\x91.\xef\xbc\x92", false, true, false, false},  // full-width digits
      {"\xe2\x85\xab.1", false, false, false, false},            // a Roman numeral is numeric, not a decimal digit
      {"update", false, false, true, false},
      {"acme-update", false, false, true, false},
      {"acme_updater_x", false, false, true, false},
      {"acmeupdater", false, false, true, false},
      {"acmeupdates", false, false, false, false},
      {"updates", false, false, false, false},
      {"update.cache", false, false, true, true},
      {"update-", false, false, true, false},
      {"gpucache", false, false, false, true},
      {"crashpad", false, false, false, true},
      {"crashreports", false, false, false, true},
      {"applog", false, false, false, true},
      {"logs", false, false, false, true},
      {"logsx", false, false, false, false},
      {"mytemp", false, false, false, true},
      {"tmpx", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_reverse_domain_pattern(c.text), c.reverse_domain) << c.text;
    EXPECT_EQ(matches_version_pattern(c.text), c.version) << c.text;
    EXPECT_EQ(matches_updater_pattern(c.text), c.updater) << c.text;
    EXPECT_EQ(matches_cache_dir_pattern(c.text), c.cache) << c.text;
  }
}

TEST(NameForms, NormalizedNamesAndTokensAgreeWithPython) {
  Json cases = testing::read_json(testing::k_shared / "names.json");
  ASSERT_TRUE(cases.is_array() && !cases.empty()) << "run through run.sh: the oracle writes names.json";
  for (const auto& c : cases) {
    std::string name = c["name"].get<std::string>();
    EXPECT_EQ(normalize_app_name(name), c["normalized"].get<std::string>()) << name;
    std::set<std::string> tokens;
    add_name_tokens(platform::lower_full(name), tokens);
    std::vector<std::string> expected = c["tokens"].get<std::vector<std::string>>();
    EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.end()), expected) << name;
  }
}

TEST(NameForms, TheTokensOfThePartsExamples) {
  std::set<std::string> tokens;
  add_name_tokens("acme photo editor", tokens);
  EXPECT_EQ(tokens, (std::set<std::string>{"acme", "photo"}));
  tokens.clear();
  add_name_tokens("foo bar studio 2024 12345", tokens);
  EXPECT_TRUE(tokens.empty());
}

TEST(InstallPathKeys, KeepTellingNamesInPathOrder) {
  struct Case {
    const char* path;
    std::vector<std::string> keys;
  } cases[] = {
      {R"(C:\Program Files\Tencent\WeChat\3.9.12)", {"tencent", "wechat"}},
      {R"(C:\Users\me\AppData\Local\Programs\my-tool)", {"programs", "my-tool"}},
      {R"(D:\Apps\Foo\Foo)", {"apps", "foo"}},
      {R"(D:\Foo\Bar\Foo)", {"foo", "bar", "foo"}},
      {R"(C:\ProgramData\com.vendor.app)", {}},
      {R"(C:/Program Files (x86)//Acme\\Suite\)", {"acme", "suite"}},
      {R"(\\server\share\Acme Tools)", {"acme tools"}},
      {R"(C:\Acme\..\Béta\v2.0)", {"acme", "béta"}},
      {R"(C:\ÄCME)", {"äcme"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(install_path_name_keys(c.path), c.keys) << c.path;
}

TEST(VirtualDiskWalk, EntersStoresAtAnyDepthAndToolingNever) {
  struct Case {
    const char* name;
    std::uint32_t depth;
    bool enter;
  } cases[] = {
      {"node_modules", 1, false}, {"foo", 2, true},       {"foo", 3, false},        {"virtual machines", 7, true},
      {".git", 0, false},         {"git", 2, true},       {"cache", 0, false},      {"localstate", 5, true},
      {"docker", 3, true},        {"data", 9, true},      {"code cache", 1, false}, {"foo", 0, true},
      {"microsoft", 1, false},    {"microsoft", 2, true},
  };
  for (const auto& c : cases) EXPECT_EQ(virtual_disk_walk_filter(c.name, c.depth), c.enter) << c.name << c.depth;
}

// Only where the scan lists: folders at a root's depth, loose program files
// there, virtual disks in the folders the disk pass enters.
TEST(CleanupRoots, OnlyWhereTheScanListsBelowARoot) {
  const std::vector<std::string> roots = {R"(C:\Users\me\AppData\Local)", R"(C:\ProgramData)"};
  struct Case {
    const char* path;
    bool is_file;
    bool inside;
  } cases[] = {
      {R"(C:\ProgramData)", false, false},
      {R"(C:\ProgramData\)", false, false},
      {R"(C:\ProgramData\Vendor)", false, true},
      {R"(c:\programdata\vendor)", false, true},
      {R"(C:/ProgramData/Vendor/)", false, true},
      {R"(C:\ProgramData\\Vendor\\)", false, true},
      {R"(C:\ProgramData\.\Vendor)", false, true},
      {R"(C:\ProgramData\Vendor\Cache)", false, false},
      {R"(C:\ProgramData\Vendor\app.log)", true, false},
      {R"(C:\ProgramData\tool.EXE)", true, true},
      {R"(C:\ProgramData\setup.msi)", true, true},
      {R"(C:\ProgramData\notes.txt)", true, false},
      {R"(C:\ProgramData\old.vhdx)", true, true},
      {R"(C:\ProgramData\Vendor\tool.exe)", true, false},
      {R"(C:\ProgramData\Vendor\disks\d.VHDX)", true, true},
      {R"(C:\ProgramData\Vendor\Sub\wsl\ext4.vhdx)", true, true},
      {R"(C:\ProgramData\Vendor\Sub\other\ext4.vhdx)", true, false},
      {R"(C:\ProgramData\Vendor\cache\d.vhd)", true, false},
      {R"(C:\ProgramData\Microsoft\Windows\d.vhdx)", true, false},
      {R"(C:\ProgramData\Microsoft\Windows\notes.txt)", true, false},
      {R"(C:\ProgramData\A\B\wsl\data\disks\x.vmdk)", true, true},
      {R"(C:\ProgramData\A\B\wsl\data\disks\vm\x.vmdk)", true, false},
      {R"(C:\ProgramData\Vendor\app.log)", false, false},
      {R"(C:\ProgramData\..\Windows)", false, false},
      {R"(C:\ProgramData\Vendor\..\x.txt)", true, false},
      {R"(\\?\C:\ProgramData\Vendor)", false, false},
      {R"(C:ProgramData\Vendor)", false, false},
      {R"(.\ProgramData\Vendor)", false, false},
      {R"(/)", false, false},
      {R"(C:\)", false, false},
      {R"(C:\Users\me\AppData\Local\Acme)", false, true},
      {R"(C:\Users\me\AppData\LocalLow\Acme)", false, false},
      {R"(C:\Users\me\AppData\Local\Acme\deep\file.bin)", true, false},
      {R"(C:\ProgramDataX\Vendor)", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(within_cleanup_roots(c.path, roots, c.is_file), c.inside) << c.path;
  EXPECT_FALSE(within_cleanup_roots(R"(C:\ProgramData\Vendor)", {}, false));
  EXPECT_TRUE(within_cleanup_roots(R"(C:\ProgramData\Vendor)", {R"(C:\ProgramData\)"}, false));
}

TEST(CleanupRoots, PathPartsAsTheParserCutsThem) {
  EXPECT_EQ(path_parts(R"(C:\a\.\b\..)"), (std::vector<std::string>{"C:", "\\", "a", "b", ".."}));
  EXPECT_EQ(path_parts(R"(\\?\C:\a/b)"), (std::vector<std::string>{"\\\\?\\C:", "\\", "a/b"}));
  EXPECT_EQ(path_parts(R"(\\?\UNC\srv\share\x)"), (std::vector<std::string>{"\\\\?\\UNC\\srv\\share", "\\", "x"}));
  EXPECT_EQ(path_parts(R"(//srv/share/x)"), (std::vector<std::string>{"\\\\srv\\share", "\\", "x"}));
  EXPECT_EQ(path_parts(R"(.\a)"), (std::vector<std::string>{".", "a"}));
  EXPECT_EQ(path_parts("/"), (std::vector<std::string>{"\\"}));
  EXPECT_EQ(final_name(R"(C:\ProgramData\Acme\)"), "Acme");
  EXPECT_EQ(final_name(R"(C:\)"), std::nullopt);
  EXPECT_EQ(final_name(R"(C:\a\..)"), std::nullopt);
}

}  // namespace
}  // namespace marsolin::scanner::leftovers

namespace marsolin::scanner::leftovers {
namespace {

TEST(Records, KeysInOrderAndFloatsInTheirShortestForm) {
  LeftoverScanResult r;
  r.total_size = 5;
  r.highest_confidence = std::numeric_limits<float>::quiet_NaN();
  r.confidence_threshold = 0.3f;
  LeftoverItem item;
  item.confidence = 0.95f;
  item.owner = "Acme";
  item.owner_kind = OwnerKind::portable;
  item.source = LeftoverSource::LocalLowAppData;
  r.leftovers.push_back(item);
  std::string text = Json(r).dump();
  EXPECT_TRUE(text.starts_with("{\"leftovers\":[{\"path\":\"\",\"size\":0,")) << text;
  EXPECT_NE(text.find("\"confidence\":0.95,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"owner\":\"Acme\",\"owner_kind\":\"portable\"}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"source\":\"LocalLowAppData\""), std::string::npos) << text;
  EXPECT_TRUE(
      text.ends_with("\"total_size\":5,\"scan_duration_ms\":0,\"scanned_directories\":0,\"below_threshold\":0,"
                     "\"highest_confidence\":null,\"confidence_threshold\":0.3}"))
      << text;
  EXPECT_EQ(Json(LeftoverDeleteResult{}).dump(),
            "{\"deleted_count\":0,\"deleted_size\":0,\"failed_paths\":[],\"errors\":[],\"skipped_executables\":[]}");
}

}  // namespace
}  // namespace marsolin::scanner::leftovers
