// The user's shell verbs and their on/off switch, on Wine's registry (only
// the seeded verbs are asserted), and both commands through the command table.
#include <map>

#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "ipc/dispatcher.h"
#include "reg_fixture.h"
#include "scanner/registry/shell_menu_items.h"
#include "support/fake_facts.h"
#include "support/services_app.h"

namespace marsolin::registry {
namespace {

using namespace testing;

class ShellMenuItems : public ::testing::Test {
 protected:
  ~ShellMenuItems() override {
    for (const auto& [root, path] : made_) (void)platform::delete_key_tree(root, path);
  }
  // A verb below HKCU (or HKLM) with text values ("" is the default value).
  std::string verb(const std::wstring& row, const std::wstring& name,
                   const std::vector<std::pair<std::wstring, std::wstring>>& values,
                   const std::optional<std::wstring>& command = std::nullopt, HKEY root = HKEY_CURRENT_USER) {
    auto path = std::wstring(root == HKEY_CURRENT_USER ? L"Software" : L"SOFTWARE") + L"\\Classes\\" + row + L"\\" +
                tag_ + name;
    auto key = platform::RegKey::create(root, path);
    EXPECT_TRUE(key);
    made_.emplace_back(root, path);
    for (const auto& [n, v] : values) EXPECT_TRUE(key->write_string(n, v));
    if (command) {
      auto sub = platform::RegKey::create(root, path + L"\\command");
      EXPECT_TRUE(sub && sub->write_string(L"", *command));
    }
    return platform::to_utf8(path);
  }
  std::map<std::string, ShellMenuItem> seeded() const {
    std::map<std::string, ShellMenuItem> out;
    auto tag = platform::to_utf8(tag_);
    for (auto& item : scan_shell_menu_items()) {
      if (item.id.starts_with(tag)) out[item.id.substr(tag.size())] = item;
    }
    return out;
  }
  static DWORD value_type(const std::string& location, const wchar_t* name, DWORD* size) {
    auto key = platform::RegKey::open(HKEY_CURRENT_USER, platform::to_wide(location));
    DWORD type = REG_NONE;
    *size = 0;
    if (key && ::RegQueryValueExW(key->get(), name, nullptr, &type, nullptr, size) != ERROR_SUCCESS) return REG_NONE;
    return type;
  }

  std::wstring tag_ = L"msm" + std::to_wstring(::GetCurrentProcessId()) + L"-";
  std::vector<std::pair<HKEY, std::wstring>> made_;
};

TEST_F(ShellMenuItems, ListedWithNamesCommandsAndState) {
  verb(L"*\\shell", L"plain", {{L"", L"Plain Name"}}, L"notepad.exe \"%1\"");
  verb(L"Directory\\shell", L"mui", {{L"", L"Default"}, {L"MUIVerb", L" Menu Text "}});
  verb(L"Directory\\Background\\shell", L"at-default", {{L"", L"Shown"}, {L"MUIVerb", L"@shell32.dll,-1"}});
  verb(L"*\\shell", L"at-only", {{L"MUIVerb", L"@shell32.dll,-1"}});
  verb(L"*\\shell", L"empty", {{L"", L""}, {L"MUIVerb", L"   "}});
  verb(L"*\\shell", L"off", {{L"LegacyDisable", L""}});
  verb(L"*\\shell", L"machine", {}, std::nullopt, HKEY_LOCAL_MACHINE);
  auto items = seeded();
  auto tag = platform::to_utf8(tag_);
  ASSERT_EQ(items.size(), 6u) << "the machine's verb is not listed";
  EXPECT_EQ(Json(items["plain"]).dump(), Json({{"id", tag + "plain"},
                                               {"name", "Plain Name"},
                                               {"command", "notepad.exe \"%1\""},
                                               {"scope", "file"},
                                               {"disabled", false},
                                               {"location", "Software\\Classes\\*\\shell\\" + tag + "plain"}})
                                             .dump());
  EXPECT_EQ(items["mui"].name, " Menu Text ");
  EXPECT_EQ(items["mui"].scope, ShellMenuScope::directory);
  EXPECT_EQ(items["mui"].command, "");
  EXPECT_EQ(items["at-default"].name, "Shown");
  EXPECT_EQ(items["at-default"].scope, ShellMenuScope::background);
  EXPECT_EQ(items["at-default"].location, "Software\\Classes\\Directory\\Background\\shell\\" + tag + "at-default");
  EXPECT_EQ(items["at-only"].name, tag + "at-only");
  EXPECT_EQ(items["empty"].name, "");
  EXPECT_TRUE(items["off"].disabled);
}

TEST_F(ShellMenuItems, SortedByLowerCaseName) {
  verb(L"*\\shell", L"1", {{L"", L"b " + tag_}});
  verb(L"Directory\\shell", L"2", {{L"", L"A " + tag_}});
  verb(L"*\\shell", L"3", {{L"", L"a " + tag_}});
  verb(L"Directory\\Background\\shell", L"4", {{L"", L"B " + tag_}});
  std::vector<std::string> order;
  auto tag = platform::to_utf8(tag_);
  for (const auto& item : scan_shell_menu_items()) {
    if (item.id.starts_with(tag)) order.push_back(item.id.substr(tag.size()));
  }
  // Equal names keep the scan's order: files, folders, backgrounds.
  EXPECT_EQ(order, (std::vector<std::string>{"3", "2", "1", "4"}));
}

TEST_F(ShellMenuItems, OffWritesAnEmptyTextAndOnRemovesIt) {
  auto location = verb(L"*\\shell", L"dword", {});
  auto key = platform::RegKey::open(HKEY_CURRENT_USER, platform::to_wide(location), KEY_WRITE);
  ASSERT_TRUE(key && key->write_dword(L"LegacyDisable", 1));
  EXPECT_FALSE(seeded()["dword"].disabled) << "a DWORD is not the marker";

  ASSERT_TRUE(toggle_shell_menu_item(location, false));
  DWORD size = 0;
  EXPECT_EQ(value_type(location, L"LegacyDisable", &size), static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 2u) << "one terminating zero";
  EXPECT_TRUE(seeded()["dword"].disabled);

  ASSERT_TRUE(toggle_shell_menu_item(location, true));
  EXPECT_EQ(value_type(location, L"LegacyDisable", &size), static_cast<DWORD>(REG_NONE));
  EXPECT_FALSE(seeded()["dword"].disabled);
  EXPECT_TRUE(toggle_shell_menu_item(location, true)) << "on again, with nothing to remove";
}

TEST_F(ShellMenuItems, LocationsThatAreRefused) {
  auto location = verb(L"*\\shell", L"kept", {});
  auto lower = "software\\classes\\*\\shell\\" + platform::to_utf8(tag_) + "kept";
  for (const auto& bad : {lower, std::string(), std::string("Software\\Classes"),
                          std::string("Software\\Classes\\") + '\0' + "x", std::string("Software\\Microsoft\\x")}) {
    auto toggled = toggle_shell_menu_item(bad, false);
    ASSERT_FALSE(toggled) << bad;
    EXPECT_EQ(toggled.error(), "非法的注册表路径") << bad;
  }
  auto missing = toggle_shell_menu_item(location + "-none", false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("打开注册表项失败（可能需要管理员权限）: ")) << missing.error();
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, platform::to_wide(location + "-none"))) << "no key is created";
  EXPECT_FALSE(seeded()["kept"].disabled);
  // Any key below Software\Classes is accepted.
  EXPECT_TRUE(toggle_shell_menu_item(location, false));
}

TEST_F(ShellMenuItems, BothCommandsThroughTheCommandTable) {
  auto location = verb(L"Directory\\shell", L"cmd", {{L"", L"Via table"}});
  test_support::FakeFacts facts;
  auto app = std::make_shared<test_support::ServicesApp>(test_support::services_with(facts));
  auto toggled = ipc::testing::call(ipc::command_table(), "toggle_shell_menu_item",
                                    {{"location", location}, {"enabled", false}}, app);
  ASSERT_TRUE(toggled.reply && toggled.reply->ok) << ipc::testing::error_of(toggled);
  EXPECT_TRUE(toggled.reply->value.is_null());
  auto scan = ipc::testing::call(ipc::command_table(), "scan_shell_menu_items", Json::object(), app);
  ASSERT_TRUE(scan.reply && scan.reply->ok);
  bool listed = false;
  for (const auto& item : scan.reply->value) {
    if (item["location"] == location) {
      listed = true;
      EXPECT_EQ(item["disabled"], true);
      EXPECT_EQ(item["scope"], "directory");
    }
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(ipc::testing::error_of(ipc::testing::call(ipc::command_table(), "toggle_shell_menu_item",
                                                      {{"location", "x"}, {"enabled", true}}, app)),
            "非法的注册表路径");
}

}  // namespace
}  // namespace marsolin::registry
