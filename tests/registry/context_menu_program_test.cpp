// Which program a context-menu entry starts, with the environment and the
// file system given as tables; handler classes read from Wine's registry.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/string_bounds.h"
#include "reg_fixture.h"
#include "scanner/registry/context_menu_program.h"
#include "scanner/registry/context_menu_scan.h"

namespace marsolin::registry {
namespace {

using Env = std::map<std::string, std::string>;
using Files = std::set<std::string>;

ProgramLookup lookup_of(const Env& env, const Files& files) {
  ProgramLookup lookup;
  lookup.env = [env](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(std::string(name));
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  lookup.exists = [files](const std::string& path) { return files.contains(path); };
  return lookup;
}

const Env k_windows = {{"SystemRoot", "C:\\W"}};

struct CommandCase {
  const char* what;
  std::string command;
  Env env;
  Files files;
  std::optional<std::string> program;
};

TEST(ContextMenuProgram, CommandLines) {
  const Env with_path = {{"SystemRoot", "C:\\W"}, {"PATH", "C:\\a;\"D:\\b;c\";;E:\\e"}};
  const std::vector<CommandCase> cases = {
      {"quoted path, no search", R"("C:\Tools\x.exe" "%1")", {}, {}, "C:\\Tools\\x.exe"},
      {"quoted bare name kept as written", R"("notepad.exe" %1)", k_windows, {}, "notepad.exe"},
      {"quoted text trimmed", R"("  C:\T\x.exe  " /a)", {}, {}, "C:\\T\\x.exe"},
      {"growing run finds the spaced path",
       R"(C:\Program Files\Tool\tool.exe "%1")",
       {},
       {"C:\\Program Files\\Tool\\tool.exe"},
       "C:\\Program Files\\Tool\\tool.exe"},
      {"growing run misses: the first word", R"(C:\Program Files\Tool\tool.exe "%1")", {}, {}, "C:\\Program"},
      {"runs of white space become one",
       "C:\\My  Tools\\t.exe\t-x",
       {},
       {"C:\\My Tools\\t.exe"},
       "C:\\My Tools\\t.exe"},
      {"a variable with spaces",
       R"(%ToolDir%\bin\t.exe -x)",
       {{"ToolDir", "C:\\My Tools"}},
       {"C:\\My Tools\\bin\\t.exe"},
       "C:\\My Tools\\bin\\t.exe"},
      {"forward slashes", "C:/x/y.exe /q", {}, {}, "C:/x/y.exe"},
      {"server path", R"(\\server\share\x.exe arg)", {}, {}, "\\\\server\\share\\x.exe"},
      {"bare name in System32",
       "notepad.exe %1",
       k_windows,
       {"C:\\W\\System32\\notepad.exe"},
       "C:\\W\\System32\\notepad.exe"},
      {"bare name in SysWOW64", "tool.EXE", k_windows, {"C:\\W\\SysWOW64\\tool.EXE"}, "C:\\W\\SysWOW64\\tool.EXE"},
      {"bare name in the Windows folder", "tool.exe", k_windows, {"C:\\W\\tool.exe"}, "C:\\W\\tool.exe"},
      {"System32 before the Windows folder",
       "tool.exe",
       k_windows,
       {"C:\\W\\tool.exe", "C:\\W\\System32\\tool.exe"},
       "C:\\W\\System32\\tool.exe"},
      {"unset SystemRoot: C:\\Windows",
       "tool.exe",
       {},
       {"C:\\Windows\\System32\\tool.exe"},
       "C:\\Windows\\System32\\tool.exe"},
      {"a quoted PATH entry", "tool.exe", with_path, {"D:\\b;c\\tool.exe", "E:\\e\\tool.exe"}, "D:\\b;c\\tool.exe"},
      {"the Windows folders before PATH",
       "tool.exe",
       with_path,
       {"C:\\a\\tool.exe", "C:\\W\\tool.exe"},
       "C:\\W\\tool.exe"},
      {"bare name found nowhere", "notepad.exe %1", with_path, {}, std::nullopt},
      {"rundll32", "rundll32.exe shell32.dll,Entry", {}, {}, std::nullopt},
      {"msiexec by its expanded path", R"(%SystemRoot%\System32\msiexec.exe /i x)", k_windows, {}, std::nullopt},
      {"a host in upper case", R"("C:\W\WScript.exe" x.vbs)", {}, {}, std::nullopt},
      {"a folder named cscripts", R"(C:\cscripts\tool.exe %1)", {}, {"C:\\cscripts\\tool.exe"}, std::nullopt},
      {"unset variable stays, then no rule fits", R"(%UNSETVAR%\x.exe %1)", {}, {}, std::nullopt},
      {"unset variable stays in quotes", R"("%UNSETVAR%\x.exe" %1)", {}, {}, "%UNSETVAR%\\x.exe"},
      {"empty line", "   ", {}, {}, std::nullopt},
      {"not a program", "open %1", {}, {}, std::nullopt},
      {"empty quotes: the first word", R"("" C:\x.exe)", {}, {}, std::nullopt},
      {".exe too short", ".exe", k_windows, {"C:\\W\\System32\\.exe"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program_path_from_command(c.command, lookup_of(c.env, c.files)), c.program) << c.what;
  }
}

TEST(ContextMenuProgram, PercentVariables) {
  const Env env = {{"A", "1"}, {"B", "2"}, {"R", "%B%"}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%A%\\x", "1\\x"}, {"%UNSET%\\x", "%UNSET%\\x"},
      {"100%", "100%"},   {"%%A%", "%1"},
      {"%A%%B%", "12"},   {"%A%B%", "1B%"},
      {"%R%", "%B%"},     {"", ""},
      {"a%%b", "a%%b"},   {"%a%", "%a%"},
  };
  auto lookup = lookup_of(env, {});
  for (const auto& [text, expanded] : cases) EXPECT_EQ(expand_percent_vars(text, lookup.env), expanded) << text;
}

TEST(ContextMenuProgram, ProgramNamesAndSearchPath) {
  auto lookup = lookup_of(k_windows, {});
  EXPECT_EQ(resolve_program_path("a\\b.dll", lookup), "a\\b.dll");
  EXPECT_EQ(resolve_program_path("a/b.dll", lookup), "a/b.dll");
  EXPECT_EQ(resolve_program_path("b.dll", lookup), std::nullopt);
  EXPECT_EQ(split_search_path(R"(C:\a;"D:\b;c";;E:\e;)"), (std::vector<std::string>{"C:\\a", "D:\\b;c", "E:\\e"}));
  EXPECT_EQ(split_search_path(R"("C:\x y";C:\z)"), (std::vector<std::string>{"C:\\x y", "C:\\z"}));
}

TEST(ContextMenuProgram, HandlerClassIds) {
  const std::string id = "{11111111-2222-3333-4444-555555555555}";
  EXPECT_EQ(handler_class_id(id, std::nullopt), id);
  EXPECT_EQ(handler_class_id(" " + id + " ", std::string("{x}")), id);
  EXPECT_EQ(handler_class_id("Foo", "  " + id), id);
  EXPECT_EQ(handler_class_id("Foo", std::nullopt), std::nullopt);
  EXPECT_EQ(handler_class_id("Foo", id.substr(1)), std::nullopt);
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  EXPECT_EQ(handler_class_id("Foo", "(" + id.substr(1, 36) + ")"), std::nullopt);
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  EXPECT_EQ(handler_class_id(id + "x", std::nullopt), std::nullopt);
}

// Handlers through the class keys of both roots, in Wine's registry.
class HandlerServers : public ::testing::Test {
 protected:
  static std::wstring id(int n) {
    wchar_t text[64];
    swprintf(text, 64, L"{6d61726b-%04x-0000-0000-%012lx}", n, static_cast<unsigned long>(::GetCurrentProcessId()));
    return text;
  }
  static std::wstring class_key(const std::wstring& classes, const std::wstring& clsid) {
    return classes + L"\\CLSID\\" + clsid;
  }
  void serve(HKEY root, const std::wstring& classes, const std::wstring& clsid, const std::wstring& server) {
    auto key = platform::RegKey::create(root, class_key(classes, clsid) + L"\\InprocServer32");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->write_string(L"", server, REG_EXPAND_SZ));
    made_.push_back({root, class_key(classes, clsid)});
  }
  platform::RegKey handler(const std::wstring& name, const std::optional<std::wstring>& default_value) {
    auto key = platform::RegKey::create(HKEY_CURRENT_USER, base_ + L"\\" + name);
    EXPECT_TRUE(key);
    if (key && default_value) {
      EXPECT_TRUE(key->write_string(L"", *default_value));
    }
    return key ? std::move(*key) : platform::RegKey();
  }
  ~HandlerServers() override {
    for (const auto& [root, key] : made_) (void)platform::delete_key_tree(root, key);
    (void)platform::delete_key_tree(HKEY_CURRENT_USER, base_);
  }

  std::wstring base_ = L"Software\\marsolin-test-handlers-" + std::to_wstring(::GetCurrentProcessId());
  std::vector<std::pair<HKEY, std::wstring>> made_;
};

TEST_F(HandlerServers, UserClassesBeforeMachineClasses) {
  serve(HKEY_CURRENT_USER, L"Software\\Classes", id(1), L"C:\\user\\both.dll");
  serve(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", id(1), L"C:\\machine\\both.dll");
  serve(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", id(2), L"  %Base%\\only.dll ");
  serve(HKEY_CURRENT_USER, L"Software\\Classes", id(3), L"shell32.dll");
  serve(HKEY_CURRENT_USER, L"Software\\Classes", id(4), L"gone32.dll");
  serve(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", id(4), L"C:\\machine\\fallback.dll");
  serve(HKEY_CURRENT_USER, L"Software\\Classes", id(5), L"   ");
  auto lookup = lookup_of({{"SystemRoot", "C:\\W"}, {"Base", "C:\\base"}}, {"C:\\W\\System32\\shell32.dll"});
  struct Case {
    std::wstring key_name;
    std::optional<std::wstring> default_value;
    std::optional<std::string> server;
  };
  auto narrow = [](const std::wstring& w) { return platform::to_utf8(w); };
  const std::vector<Case> cases = {
      {id(1), std::nullopt, "C:\\user\\both.dll"},
      // Named by its own identifier: the default value is not read.
      {id(2), id(1), "C:\\base\\only.dll"},
      {L"ByValue", id(2), "C:\\base\\only.dll"},
      {L"Bare", id(3), "C:\\W\\System32\\shell32.dll"},
      {L"UserNotFound", id(4), "C:\\machine\\fallback.dll"},
      {L"Blank", id(5), std::nullopt},
      {L"NoClass", id(9), std::nullopt},
      {L"NoValue", std::nullopt, std::nullopt},
      {L"Short", id(1).substr(0, 37), std::nullopt},
  };
  for (const auto& c : cases) {
    auto key = handler(c.key_name, c.default_value);
    EXPECT_EQ(resolve_handler_server(key, narrow(c.key_name), lookup), c.server) << narrow(c.key_name);
  }
}

}  // namespace
}  // namespace marsolin::registry
