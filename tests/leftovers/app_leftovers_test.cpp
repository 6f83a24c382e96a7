// One program's leftovers on fixture roots: names, tokens, the install
// location, known folders, order, and never a folder that holds the install
// location.
#include "scanner/leftovers/app_leftovers.h"

#include <gtest/gtest.h>

#include "common.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fixture.h"

namespace marsolin::scanner::leftovers {
namespace {

namespace fs = std::filesystem;
using marsolin::testing::FixtureDir;
using marsolin::testing::make_dir_link;
using marsolin::testing::write_text;

using testing::text;

struct Roots {
  FixtureDir dir{"lo-app"};
  fs::path local = dir / "Local", low = dir / "LocalLow", roaming = dir / "Roaming", pd = dir / "ProgramData";
  Roots() {
    for (const auto& p : {local, low, roaming, pd}) EXPECT_TRUE(platform::make_dirs(p));
  }
  AppLeftoverScan scan() const {
    AppLeftoverScan s;
    // No program installed and no history: only the names decide.
    s.services.registered_programs = [] { return std::vector<RegisteredValues>{}; };
    s.services.portable_roots = [] { return std::vector<fs::path>{}; };
    s.roots = [this] {
      return std::vector<LeftoverRoot>{{local, LeftoverSource::LocalAppData},
                                       {low, LeftoverSource::LocalLowAppData},
                                       {roaming, LeftoverSource::RoamingAppData},
                                       {pd, LeftoverSource::ProgramData}};
    };
    return s;
  }
  void folder(const fs::path& root, const std::wstring& name, std::size_t bytes = 0) {
    EXPECT_TRUE(platform::make_dirs(root / name));
    if (bytes) write_text(root / name / "data.bin", std::string(bytes, 'x'));
  }
};

std::vector<std::string> names_of(const std::vector<LeftoverItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.app_name);
  return out;
}

TEST(AppLeftovers, TheCasesOfOneProgram) {
  struct Case {
    const char* name;
    std::string app;
    std::string install;                                // "{pd}" stands for the fixture ProgramData
    std::vector<std::pair<int, std::wstring>> folders;  // root index, name
    std::vector<std::string> listed;
  } cases[] = {
      {"a known folder is never listed", "WeChat", "", {{0, L"WeChat"}, {2, L"Tencent"}}, {}},
      {"tokens of the display name",
       "Acme Photo Editor",
       "",
       {{0, L"Acme"}, {2, L"photo-tools"}, {2, L"PhotoShare"}, {3, L"ACME-Data"}, {3, L"Editor"}},
       {"Acme", "photo-tools", "ACME-Data"}},
      {"keys of the install path",
       "Foo Bar Studio",
       R"(C:\Program Files\FooBar)",
       {{0, L"FooBar"}, {0, L"FooBarCache"}, {2, L"foo bar studio"}, {3, L"Studio"}},
       {"FooBar", "foo bar studio"}},
      {"the install location itself", "Nothing Matches", "{pd}\\Acme", {{3, L"Acme"}, {3, L"Other"}}, {"Acme"}},
      {"the install location with a trailing separator", "Nothing Matches", "{pd}\\Acme\\", {{3, L"Acme"}}, {"Acme"}},
      {"never a folder holding the install location",
       "Tool",
       "{pd}\\Vendor\\Tool",
       {{3, L"Vendor"}, {3, L"Tool"}, {2, L"Vendor"}},
       {"Vendor", "Tool"}},
      {"never the per-user Programs folder",
       "my-tool",
       "{local}\\Programs\\my-tool",
       {{0, L"Programs"}, {2, L"Programs"}, {0, L"my-tool"}},
       {"my-tool", "Programs"}},
      {"never the per-user Programs folder, wherever the key comes from",
       "Other",
       R"(D:\Programs\my-tool)",
       {{0, L"Programs"}, {2, L"Programs"}},
       {"Programs"}},
      {"nothing to go by", "", "", {{0, L"Acme"}}, {}},
      {"white space only", " \t", "  ", {{0, L"Acme"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Roots r;
    const fs::path roots[] = {r.local, r.low, r.roaming, r.pd};
    for (const auto& [root, name] : c.folders) r.folder(roots[root], name);
    std::string install = c.install;
    for (auto [mark, root] : {std::pair{"{pd}", r.pd}, std::pair{"{local}", r.local}}) {
      if (auto at = install.find(mark); at != std::string::npos)
        install.replace(at, std::string(mark).size(), text(root));
    }
    auto items = scan_app_leftovers(c.app, install, r.scan());
    EXPECT_EQ(names_of(items), c.listed);
  }
}

TEST(AppLeftovers, AnItemCarriesTheFoldersOwnFactsAndTheFixedVerdict) {
  Roots r;
  r.folder(r.roaming, L"Acme", 5);
  write_text(r.roaming / "Acme" / "sub" / "more.bin", "123");
  r.folder(r.local, L"Acme Empty");
  const std::string app = "  Acme  ";
  auto items = scan_app_leftovers(app, "", r.scan());
  ASSERT_EQ(items.size(), 2u);
  const auto& a = items[0];
  EXPECT_EQ(a.path, text(r.roaming / "Acme"));
  EXPECT_EQ(a.app_name, "Acme");
  EXPECT_EQ(a.size, 8u);
  EXPECT_EQ(a.file_count, 2u);
  EXPECT_EQ(a.source, LeftoverSource::RoamingAppData);
  EXPECT_GT(a.last_modified, 1'700'000'000);
  EXPECT_EQ(a.confidence, 0.95f);
  EXPECT_EQ(a.detection_category, DetectionCategory::HighConfidenceLeftover);
  EXPECT_EQ(a.leftover_type, LeftoverType::Normal);
  EXPECT_EQ(a.reasons, (std::vector<std::string>{"与刚卸载的「  Acme  」同名或同路径"}));
  EXPECT_FALSE(a.owner || a.owner_kind || a.is_emulator || a.is_virtual_disk);
  // The empty folder is listed too, with nothing in it.
  EXPECT_EQ(items[1].app_name, "Acme Empty");
  EXPECT_EQ(items[1].size, 0u);
  EXPECT_EQ(items[1].file_count, 0u);
  testing::write_answer("app_leftovers.json", Json(items));
}

TEST(AppLeftovers, LargestFirstAndEqualSizesInRootOrder) {
  Roots r;
  r.folder(r.pd, L"Acme", 10);
  r.folder(r.roaming, L"Acme", 10);
  r.folder(r.low, L"Acme", 10);
  r.folder(r.local, L"Acme", 10);
  r.folder(r.roaming, L"Acme Big", 20);
  auto items = scan_app_leftovers("Acme", "", r.scan());
  std::vector<LeftoverSource> order;
  for (const auto& i : items) order.push_back(i.source);
  EXPECT_EQ(order, (std::vector<LeftoverSource>{LeftoverSource::RoamingAppData, LeftoverSource::LocalAppData,
                                                LeftoverSource::LocalLowAppData, LeftoverSource::RoamingAppData,
                                                LeftoverSource::ProgramData}));
  EXPECT_EQ(items[0].app_name, "Acme Big");
}

TEST(AppLeftovers, ALinkAtTheTopIsAFolderMeasuredThroughAndOneBelowIsNot) {
  Roots r;
  FixtureDir elsewhere{"lo-app-target"};
  write_text(elsewhere / "big.bin", std::string(100, 'b'));
  make_dir_link(elsewhere.path(), r.local / "Acme");
  r.folder(r.roaming, L"Acme", 1);
  make_dir_link(elsewhere.path(), r.roaming / "Acme" / "inner");
  auto items = scan_app_leftovers("Acme", "", r.scan());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].source, LeftoverSource::LocalAppData);
  EXPECT_EQ(items[0].size, 100u);
  EXPECT_GT(items[0].last_modified, 0);
  EXPECT_EQ(items[1].size, 1u);
}

TEST(AppLeftovers, TheEngineGivesThePatterns) {
  struct NoPatterns final : LeftoverEngine {
    const std::vector<KnownFolderPattern>& known_folder_patterns() const override { return none; }
    std::vector<KnownFolderPattern> none;
  };
  Roots r;
  r.folder(r.local, L"WeChat");
  auto with = r.scan();
  int built = 0;
  with.engine = [&built] {
    ++built;
    return std::make_unique<NoPatterns>();
  };
  EXPECT_EQ(names_of(scan_app_leftovers("WeChat", "", with)), std::vector<std::string>{"WeChat"});
  EXPECT_EQ(built, 1);
}

}  // namespace
}  // namespace marsolin::scanner::leftovers
