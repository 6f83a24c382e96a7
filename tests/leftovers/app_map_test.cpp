// The installed-program map: the paths registered values name, the folder
// keys, the portable inventory, the look-ups by token, the real uninstall
// keys, and keys and tokens in several scripts against Python's.
#include "scanner/leftovers/app_map.h"

#include <gtest/gtest.h>

#include "common.h"
#include "installed_apps/reg_fixture.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fixture.h"

namespace marsolin::scanner::leftovers {
namespace {

namespace fs = std::filesystem;
using marsolin::testing::FixtureDir;
using marsolin::testing::write_text;
using Keys = std::vector<std::string>;

TEST(AppMap, ThePathARegisteredValueNames) {
  struct Case {
    const char* value;
    std::optional<std::string> path;
  } cases[] = {
      {R"("C:\Program Files\Acme Photo\uninst.exe" /S)", R"(C:\Program Files\Acme Photo\uninst.exe)"},
      {R"(C:\Program Files\Acme Photo\uninst.exe /S)", R"(C:\Program)"},
      {R"(  "C:\Tools\a b\x.exe)", R"(C:\Tools\a b\x.exe)"},
      {R"(MsiExec.exe /X{1234})", std::nullopt},
      {R"(rundll32.exe "C:\Acme\setup.dll",Uninstall)", R"(C:\Acme\setup.dll)"},
      {R"(rundll32.exe "setup.dll",Uninstall)", std::nullopt},
      {R"(C:\Acme\acme.exe,0)", R"(C:\Acme\acme.exe)"},
      {R"(C:\Acme\acme.exe,0,0,)", R"(C:\Acme\acme.exe)"},
      {R"(C:\Acme\acme.exe,1)", R"(C:\Acme\acme.exe,1)"},
      {R"("C:\Acme\acme.ico",0)", R"(C:\Acme\acme.ico)"},
      {"C:", std::nullopt},
      {"C:/Acme/acme.exe", std::nullopt},
      {"\\\\server\\share\\x.exe", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(path_named_by_value(c.value), c.path);
  }
}

TEST(AppMap, TheFolderKeysOfAProgram) {
  struct Case {
    const char* name;
    RegisteredValues values;
    Keys keys;
    Keys install_paths;
  } cases[] = {
      {"InstallLocation under Program Files: its own name, never \"program files\"",
       {.display_name = "Acme", .install_location = R"(C:\Program Files\AcmePhoto)"},
       {"acmephoto"},
       {R"(C:\Program Files\AcmePhoto)"}},
      {"InstallLocation at a drive root gives only its own name",
       {.display_name = "Acme", .install_location = R"(D:\Zq)"},
       {"zq"},
       {R"(D:\Zq)"}},
      {"a drive root itself gives nothing", {.display_name = "Acme", .install_location = R"(D:\)"}, {}, {R"(D:\)"}},
      {"the install folder's own name counts with a full stop in it, the parent too",
       {.display_name = "Acme", .install_location = R"(C:\Vendor Co\Acme.Photo 2)"},
       {"acme.photo 2", "vendor co"},
       {R"(C:\Vendor Co\Acme.Photo 2)"}},
      {"version folders and short names drop out of the path, the last name stays",
       {.display_name = "Acme", .install_location = R"(C:\ab\Acme\v2.1\x)"},
       {"acme", "v2.1", "x"},
       {R"(C:\ab\Acme\v2.1\x)"}},
      {"an unquoted uninstaller with a blank keeps the text before it",
       {.display_name = "Acme", .uninstall_string = R"(C:\Program Files\Acme Photo\uninst.exe /S)"},
       {"program"},
       {R"(C:\Program)"}},
      {"a quoted argument after an unquoted program",
       {.display_name = "Acme", .uninstall_string = R"(C:\Windows\rundll32.exe "C:\Zeta Tools\z.dll",Run)"},
       {"zeta tools"},
       {R"(C:\Zeta Tools\z.dll)"}},
      {"an icon with index 0 and one with another index",
       {.display_name = "Acme", .location_root = R"(C:\Roots\Alpha)", .display_icon = R"(C:\Icons\acme.exe,3)"},
       {"alpha", "icons", "roots"},
       {R"(C:\Roots\Alpha)", R"(C:\Icons\acme.exe,3)"}},
      {"publisher: the first word from 4 bytes, commas and stops off",
       {.display_name = "Acme", .publisher = "Quillsoft, Inc."},
       {"quillsoft"},
       {}},
      {"publisher: a short first word adds nothing, later words never",
       {.display_name = "Acme", .publisher = "Qz, Quillsoft"},
       {},
       {}},
      {"publisher: a microsoft word adds nothing", {.display_name = "Acme", .publisher = "MicroSoftware Ltd"}, {}, {}},
      {"publisher: any letter case of microsoft", {.display_name = "Acme", .publisher = "XMICROSOFTX"}, {}, {}},
      {"Program Files and the users folders never key as parents",
       {.display_name = "Acme", .install_location = R"(C:\Users\Bob)"},
       {"bob"},
       {R"(C:\Users\Bob)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = installed_app_entry(c.values);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->folder_keys, c.keys);
    EXPECT_EQ(app->install_paths, c.install_paths);
  }
  EXPECT_FALSE(installed_app_entry({.display_name = ""}));
  EXPECT_FALSE(installed_app_entry({.install_location = R"(C:\Acme)"}));
}

InstalledAppMap map_of(std::vector<RegisteredValues> programs, std::set<std::string> history = {}) {
  std::vector<InstalledAppEntry> apps;
  for (const auto& v : programs) apps.push_back(*installed_app_entry(v));
  auto map = assemble_installed_app_map(std::move(apps), {});
  add_history(map, history);
  return map;
}

TEST(AppMap, LookUpsByKeyAndToken) {
  auto map = map_of({{.display_name = "Acme Photo (x64)", .install_location = R"(C:\Program Files\Acme)"},
                     {.display_name = "Acme Photo", .install_location = R"(C:\Other\Acme)"},
                     {.display_name = "Trixo", .publisher = "Bolt Labs"},
                     {.display_name = "Gralmix Suite"}},
                    {"zonkers", "zonkers-old", "bliv", "prisma-x", "acme"});
  struct Case {
    const char* name;
    std::optional<std::string> by_key, installed, uninstalled;
  } cases[] = {
      {"acme", "Acme Photo (x64)", "Acme Photo (x64)", std::nullopt},
      {"bolt", "Trixo", std::nullopt, std::nullopt},
      {"photo tools", std::nullopt, "Acme Photo (x64)", std::nullopt},
      // a whole token of 4 bytes matches, inside a word only from 5 bytes on
      {"trixo-data", std::nullopt, "Trixo", std::nullopt},
      {"mytrixo", std::nullopt, "Trixo", std::nullopt},
      {"gralmixcache", std::nullopt, "Gralmix Suite", std::nullopt},
      {"myacme", std::nullopt, std::nullopt, std::nullopt},
      {"zonkers", std::nullopt, std::nullopt, "zonkers"},
      {"oldzonkersdata", std::nullopt, std::nullopt, "zonkers"},
      {"bliv", std::nullopt, std::nullopt, "bliv"},
      {"xblivx", std::nullopt, std::nullopt, std::nullopt},
      {"prisma", std::nullopt, std::nullopt, "prisma-x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app_for_folder_key(map, c.name), c.by_key);
    EXPECT_EQ(installed_app_for_name(map, c.name), c.installed);
    EXPECT_EQ(uninstalled_app_for_name(map, c.name), c.uninstalled);
  }
  // "acme" is a key again, so no candidate; the shared token went to the smaller candidate.
  EXPECT_EQ(map.history_candidates, (std::set<std::string>{"bliv", "prisma-x", "zonkers", "zonkers-old"}));
  EXPECT_EQ(map.uninstalled_tokens.at("zonkers"), "zonkers");
  EXPECT_EQ(map.key_index.at("acme"), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(map.display_names, (std::set<std::string>{"acme photo x64", "acme photo", "trixo", "gralmix suite"}));
}

TEST(AppMap, EqualLongTokensInsideANameGoToTheSmallest) {
  auto map = map_of({{.display_name = "Zorbax"}, {.display_name = "Quxlo Borbax"}}, {"plimbo", "glimbo"});
  EXPECT_EQ(installed_app_for_name(map, "xborbaxzorbax"), "Quxlo Borbax");
  EXPECT_EQ(uninstalled_app_for_name(map, "xplimboglimbo"), "glimbo");
  // The longest wins over byte order.
  auto longer = map_of({{.display_name = "Aaaaa"}, {.display_name = "Zzzzzz"}});
  EXPECT_EQ(installed_app_for_name(longer, "aaaaazzzzzz"), "Zzzzzz");
}

TEST(AppMap, ThePortableInventory) {
  FixtureDir dir("lo-portable");
  const fs::path a = dir / "A", b = dir / "B";
  write_text(a / "Kaptio" / "bin" / "kaptio.EXE", "x");    // two levels: recorded
  write_text(a / "Deepo" / "x" / "y" / "deepo.exe", "x");  // three: not
  write_text(a / "Keyed" / "keyed.exe", "x");              // a program's key: never walked
  write_text(a / "Cache" / "c.exe", "x");                  // a generic name
  write_text(a / ".hidden" / "h.exe", "x");
  write_text(a / "NoExe" / "readme.txt", "x");
  write_text(a / "Twice" / "one.exe", "x");
  write_text(b / "TWICE" / "two.exe", "x");  // a later root replaces the earlier name
  write_text(a / "loose.exe", "x");
  marsolin::testing::make_dir_link(a / "Kaptio", b / "Linked");
  auto found = portable_inventory({b, a, a}, {"keyed"});
  EXPECT_EQ(found,
            (std::map<std::string, std::string>{{"kaptio", "Kaptio"}, {"linked", "Linked"}, {"twice", "TWICE"}}));
}

TEST(AppMap, KeysAndTokensInEveryScriptAsPythonGivesThem) {
  auto cases = testing::read_json(testing::k_shared / "map_names.json");
  ASSERT_TRUE(cases.is_array() && !cases.empty());
  for (const auto& c : cases) {
    const std::string name = c["name"].get<std::string>();
    SCOPED_TRACE(name);
    auto app = installed_app_entry({.display_name = name, .install_location = "C:\\Apps\\" + name});
    ASSERT_TRUE(app);
    const std::string key = c["key"].get<std::string>();
    EXPECT_NE(std::find(app->folder_keys.begin(), app->folder_keys.end(), key), app->folder_keys.end());
    auto map = assemble_installed_app_map({*app}, {});
    std::vector<std::string> tokens;
    for (const auto& [token, apps] : map.display_name_tokens) tokens.push_back(token);
    auto expected = c["tokens"].get<std::vector<std::string>>();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tokens, expected);
    // As a history name the same key gives the tokens of the lower-case text.
    auto empty = assemble_installed_app_map({}, {});
    add_history(empty, {key});
    for (const auto& t : expected) EXPECT_EQ(empty.uninstalled_tokens.count(t), 1u) << t;
  }
}

// Both HKLM locations and HKCU, as the installers write them.
TEST(AppMap, TheUninstallKeysAsRegistered) {
  using marsolin::testing::RegFile;
  const std::wstring id = platform::to_wide(marsolin::testing::test_id("lo-map"));
  const std::wstring hklm = L"HKEY_LOCAL_MACHINE\\" + std::wstring(marsolin::testing::k_hklm_uninstall) + L"\\" + id;
  const std::wstring wow = L"HKEY_LOCAL_MACHINE\\" + std::wstring(marsolin::testing::k_wow_uninstall) + L"\\" + id;
  const std::wstring hkcu =
      L"HKEY_CURRENT_USER\\" + std::wstring(marsolin::testing::k_hklm_uninstall) + L"\\" + id + L"-cu";
  FixtureDir dir("lo-map-reg");
  RegFile reg;
  for (const auto& key : {hklm, wow}) {
    reg.key(key)
        .text(L"DisplayName", L"Vornik Twin Tool")
        .text(L"InstallLocation", L"C:\\Program Files\\VornikTwin")
        .text(L"Publisher", L"Vornik GmbH")
        .text(L"DisplayIcon", L"C:\\VornikTwin\\vornik.exe,0");
  }
  reg.key(hkcu).text(L"DisplayName", L"Vornik User").dword(L"InstallLocation", 5);
  reg.key(hkcu + L"-noname").text(L"InstallLocation", L"C:\\Vornik\\Nameless");
  ASSERT_EQ(reg.import(dir / "apps.reg"), 0);
  struct Cleanup {
    std::wstring a, b, c;
    ~Cleanup() {
      (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, a.substr(a.find(L'\\') + 1));
      (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, b.substr(b.find(L'\\') + 1));
      (void)platform::delete_key_tree(HKEY_CURRENT_USER, c.substr(c.find(L'\\') + 1));
      (void)platform::delete_key_tree(HKEY_CURRENT_USER, c.substr(c.find(L'\\') + 1) + L"-noname");
    }
  } cleanup{hklm, wow, hkcu};

  std::vector<InstalledAppEntry> ours;
  for (const auto& v : read_registered_programs()) {
    if (auto app = installed_app_entry(v); app && app->display_name.starts_with("Vornik")) ours.push_back(*app);
  }
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0].display_name, "Vornik Twin Tool");
  EXPECT_EQ(ours[1].display_name, "Vornik Twin Tool");
  EXPECT_EQ(ours[2].display_name, "Vornik User");
  EXPECT_EQ(ours[0].folder_keys, (Keys{"vornik", "vorniktwin"}));
  EXPECT_EQ(ours[0].install_paths, (Keys{R"(C:\Program Files\VornikTwin)", R"(C:\VornikTwin\vornik.exe)"}));
  EXPECT_FALSE(ours[2].install_location);  // a number is no text
  auto map = assemble_installed_app_map(ours, {});
  EXPECT_EQ(map.key_index.at("vorniktwin"), (std::vector<std::size_t>{0, 1}));
}

}  // namespace
}  // namespace marsolin::scanner::leftovers
