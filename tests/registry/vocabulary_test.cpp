// The text functions of the registry and startup cleaners, as tables.
#include <gtest/gtest.h>

#include "scanner/registry/command_path.h"
#include "scanner/registry/residue_backup.h"
#include "scanner/registry/run_value_service.h"
#include "scanner/registry/startup_vocabulary.h"

namespace marsolin::registry {
namespace {

TEST(StartupVocabulary, ValueSetsAreWrittenAsTheirTexts) {
  EXPECT_EQ(Json(StartupEntryKind::app), "app");
  EXPECT_EQ(Json(StartupEntryKind::service), "service");
  EXPECT_EQ(Json(StartupEntryKind::task), "task");
  EXPECT_EQ(Json(StartupAdvice::remove), "remove");
  EXPECT_EQ(Json(StartupAdvice::keep), "keep");
  EXPECT_EQ(Json(StartupAdvice::unknown), "unknown");
  EXPECT_EQ(Json(StartupSource::user_registry), "userRegistry");
  EXPECT_EQ(Json(StartupSource::machine_registry), "machineRegistry");
  EXPECT_EQ(Json(StartupSource::user_folder), "userFolder");
  EXPECT_EQ(Json(StartupSource::machine_folder), "machineFolder");
  EXPECT_EQ(Json(ShellMenuScope::file), "file");
  EXPECT_EQ(Json(ShellMenuScope::directory), "directory");
  EXPECT_EQ(Json(ShellMenuScope::background), "background");

  StartupEntry e{"n", "c", "l", StartupSource::machine_folder, "d", StartupEntryKind::task, StartupAdvice::keep};
  EXPECT_EQ(Json(e).dump(),
            R"({"name":"n","command":"c","location":"l","source":"machineFolder","kind":"task","advice":"keep",)"
            R"("description":"d"})");
  ShellMenuItem item{"i", "n", "c", ShellMenuScope::background, true, "l"};
  EXPECT_EQ(Json(item).dump(),
            R"({"id":"i","name":"n","command":"c","scope":"background","disabled":true,"location":"l"})");
}

TEST(StartupVocabulary, PublisherNames) {
  struct Case {
    const char* candidate;
    const char* reference;
    bool useful;
  };
  const Case cases[] = {
      {" \t\u3000", "C:\\x.exe", false},
      {"", "", false},
      {"Steam", "\"C:\\Program Files\\Steam\\steam.exe\" -silent", false},  // inside the command line
      {"STEAM CLIENT BOOTSTRAPPER", "steam client", false},                 // holds the reference
      {"steam", " STEAM ", false},                                          // equal once lower-cased
      {"Valve Corporation", "C:\\x.exe", false},
      {"Example Inc.", "C:\\x.exe", false},
      {"Example Inc", "C:\\x.exe", false},
      {"Inc", "C:\\x.exe", false},
      {"腾讯科技(深圳)有限公司", "C:\\x.exe", false},
      {"某某股份有限公司", "", false},
      {"Example Ltd", "C:\\x.exe", true},  // an ending not in the list
      {"Example inc", "C:\\x.exe", true},  // endings are compared with their case
      {"Example GmbH", "   ", true},       // an all-space reference only tests the endings
      {"Steam Client Service", "", true},
      {" 网易云音乐 ", "C:\\cloudmusic.exe", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_publisher_name(c.candidate, c.reference), c.useful) << c.candidate << " / " << c.reference;
  }
}

TEST(StartupVocabulary, KnownProgramNames) {
  struct Case {
    const char* first;
    const char* second;
    const char* name;  // nullptr: none
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\Tencent\\QQMusic\\QQMusic.exe\" /start",
       "\"C:\\Program Files\\Tencent\\QQMusic\\QQMusic.exe\" /start", "QQ 音乐"},
      {"C:\\Tencent\\QQ\\Bin\\QQ.exe", "C:\\Tencent\\QQ\\Bin\\QQ.exe", "QQ"},
      {"C:\\Users\\a\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe", "", "Visual Studio Code"},
      {"C:\\Tools\\vlcsnap.exe", "", "VLC 播放器"},  // a key inside a longer word
      {"C:\\SunloginClient\\AweSun.exe", "", "向日葵远程控制"},
      {"C:\\x\\WeChat.exe", "C:\\x\\TeamViewer.exe", "TeamViewer 远程控制"},  // earlier row wins
      {"C:\\Tools\\notepad++.exe", "", "Notepad++ 编辑器"},
      {"C:\\Cloudflare\\warp-svc.exe", "", "Cloudflare 网络客户端"},
      {"C:\\x\\warp-svc.exe", "", "Cloudflare WARP"},
      {"ctfmon", "", "输入法切换程序"},
      {"MsMpEng.exe", "WinDefend", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    auto name = known_app_display_name(c.first, c.second);
    if (c.name) {
      ASSERT_TRUE(name.has_value()) << c.first;
      EXPECT_EQ(*name, c.name) << c.first;
    } else {
      EXPECT_FALSE(name.has_value()) << c.first;
    }
  }
}

TEST(StartupVocabulary, DuplicateNamesNextToEachOtherGo) {
  auto names_after = [](std::vector<std::string> names) {
    std::vector<StartupEntry> list;
    for (auto& n : names) list.push_back(StartupEntry{n, "cmd-" + n, "", StartupSource::user_registry, ""});
    dedup_startup_entries_ci(list);
    std::vector<std::string> out;
    for (auto& e : list) out.push_back(e.command);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names_after({"OneDrive", "onedrive", "Steam", "ONEDRIVE"}),
            (V{"cmd-OneDrive", "cmd-Steam", "cmd-ONEDRIVE"}));
  EXPECT_EQ(names_after({}), V{});
  EXPECT_EQ(names_after({"a"}), V{"cmd-a"});
  EXPECT_EQ(names_after({"A", "a", "a", "b", "B"}), (V{"cmd-A", "cmd-b"}));
  // Only ASCII letters fold: other characters must match byte for byte.
  EXPECT_EQ(names_after({"Ä", "ä"}), (V{"cmd-Ä", "cmd-ä"}));
  EXPECT_EQ(names_after({"ab", "abc"}), (V{"cmd-ab", "cmd-abc"}));
}

TEST(StartupVocabulary, RecordsListIsReadWholeOrNotAtAll) {
  const std::string one = R"({"id":"1700000000-0","name":"QQ","kind":"app","location":"HKCU\\Run\\QQ",)"
                          R"("original_state":"C:\\QQ.exe","timestamp":1700000000})";
  auto listed = read_optimization_records(" \n[" + one +
                                          R"(,{"id":"2-1","name":"n","kind":"service","location":"s",)"
                                          R"("original_state":"2","timestamp":2,"extra":[1]}])" +
                                          "\n ");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].location, "HKCU\\Run\\QQ");
  EXPECT_EQ((*listed)[0].timestamp, 1700000000u);
  EXPECT_EQ(Json((*listed)[1]).dump(),
            R"({"id":"2-1","name":"n","kind":"service","location":"s","original_state":"2","timestamp":2})");

  auto empty = read_optimization_records("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  const char* failing[] = {
      "",
      "{}",
      "[1]",
      R"([{"id":"a","name":"b","kind":"app","location":"l","original_state":"o","timestamp":1},)"
      R"({"id":"a","name":"b","kind":"app","location":"l","original_state":"o"}])",  // second lacks timestamp
      R"([{"id":"a","name":"b","kind":"app","location":"l","original_state":"o","timestamp":-1}])",
      R"([{"id":"a","name":"b","kind":"app","location":"l","original_state":"o","timestamp":1.5}])",
      R"([{"id":"a","name":"b","kind":"app","location":"l","original_state":"o","timestamp":18446744073709551616}])",
      R"([{"id":1,"name":"b","kind":"app","location":"l","original_state":"o","timestamp":1}])",
      R"([{"id":"a","name":"b","kind":"app","location":"l","original_state":null,"timestamp":1}])",
      R"([{"id":"a","name":"b","kind":"app","location":"l","original_state":"o","timestamp":1,"id":"b"}])",
      "[] x",
      "\xEF\xBB\xBF[]",
  };
  for (const char* text : failing) EXPECT_FALSE(read_optimization_records(text)) << text;
  auto missing =
      read_optimization_records(R"([{"id":"a","name":"b","kind":"app","location":"l","original_state":"o"}])");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("timestamp"), std::string::npos) << missing.error();
}

TEST(ResidueText, ProgramPathOfACommandLine) {
  struct Case {
    const char* command;
    const char* path;  // nullptr: none
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\Old\\app.exe\" \"%1\"", "C:\\Program Files\\Old\\app.exe"},
      {"C:\\Old\\app.exe, %1", "C:\\Old\\app.exe"},
      {"C:\\Old\\app.exe,,, %1", "C:\\Old\\app.exe"},
      {"C:\\Old\\app.exe,0", nullptr},
      {"   \t ", nullptr},
      {"", nullptr},
      {"notepad.exe %1", nullptr},
      {"\\\\server\\share\\x.exe", nullptr},
      {"rundll32.exe shell32.dll,Control_RunDLL", nullptr},
      {"%SystemRoot%", nullptr},
      {"\u3000 C:\\Tools\\x.EXE\u3000/x", "C:\\Tools\\x.EXE"},
      {"\"C:\\Old\\app.txt\" x", nullptr},  // quoted text refused, first word "\"C:\\Old\\app.txt\""
      {"\"C:\\Old\\app.exe", nullptr},      // no closing quote: the word keeps the quote
      {"\"x\" C:\\Old\\app.exe", nullptr},  // only the first word counts
      {"C:\\a.dll", "C:\\a.dll"},
      {"D:\\drv\\k.SYS", "D:\\drv\\k.SYS"},
      {"%ProgramFiles%\\x\\y.exe", "C:\\Program Files\\x\\y.exe"},
      {"%MYTOOLS%\\tool.exe", "%MYTOOLS%\\tool.exe"},
      {"%LOCALAPPDATA%\\Tool\\tool.exe", "C:\\Users\\Default\\AppData\\Local\\Tool\\tool.exe"},
      {"%programfiles(x86)%\\a\\b.exe", "C:\\Program Files (x86)\\a\\b.exe"},
      {"%TMP%\\%TEMP%\\a.exe", "C:\\Windows\\Temp\\C:\\Windows\\Temp\\a.exe"},
      {"%SET%\\a.exe", "D:\\set\\a.exe"},
      {"%%SET%\\a.exe", "%D:\\set\\a.exe"},  // "%%" names nothing; the second sign opens the match
  };
  EnvironmentLookup env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "SET") return "D:\\set";
    if (name == "%SET") return "never";
    return std::nullopt;
  };
  for (const auto& c : cases) {
    auto path = expand_command_program_path(c.command, env);
    if (c.path) {
      ASSERT_TRUE(path.has_value()) << c.command;
      EXPECT_EQ(*path, c.path) << c.command;
    } else {
      EXPECT_FALSE(path.has_value()) << c.command << " gave " << path.value_or("");
    }
  }
}

TEST(ResidueText, SortOrders) {
  EXPECT_TRUE(cmp_lowercase("Alpha", "beta"));
  EXPECT_FALSE(cmp_lowercase("beta", "Alpha"));
  EXPECT_TRUE(cmp_lowercase("ab", "ABC"));  // a proper prefix first
  EXPECT_FALSE(cmp_lowercase("ÄB", "äb"));
  EXPECT_TRUE(cmp_kind_then_name("missing", "zeta", "ok", "alpha"));
  EXPECT_TRUE(cmp_kind_then_name("ok", "Alpha", "ok", "beta"));
  EXPECT_FALSE(cmp_kind_then_name("ok", "beta", "ok", "Alpha"));
  EXPECT_TRUE(cmp_kind_then_name("ok", "zeta", "unknown", "alpha"));
  EXPECT_FALSE(cmp_kind_then_name("unknown", "a", "missing", "b"));
}

// The backup's bytes as reg writes its files: a mark, UTF-16LE (a pair for
// a character past the first plane), CRLF after every line.
TEST(ResidueText, FileWrittenAsRegWritesIt) {
  auto bytes = encode_reg_file({"Windows Registry Editor Version 5.00", "", "[测\xF0\x9D\x84\x9E]"});
  const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[测\U0001D11E]\r\n";
  std::string expected = "\xFF\xFE";
  for (char16_t c : text) {
    expected.push_back(static_cast<char>(c & 0xFF));
    expected.push_back(static_cast<char>(c >> 8));
  }
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(encode_reg_file({}), "\xFF\xFE");
}

TEST(ResidueText, OnlyAssociationKeysAreNamed) {
  auto name = association_key_name("HKEY_CLASSES_ROOT\\Applications\\测试.exe");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, L"测试.exe");
  for (const char* path : {"HKEY_CURRENT_USER\\Software\\MarsolinTest", "HKEY_CLASSES_ROOT\\Applications\\",
                           "HKEY_CLASSES_ROOT\\Applications\\a\\shell", "HKEY_CLASSES_ROOT\\Applications",
                           "HKEY_USERS\\S-1-5-18\\x", "hkey_classes_root\\applications\\a.exe", "HKCR\\Applications\\a",
                           "HKEY_CLASSES_ROOT\\Applications\\..\\x", ""}) {
    auto refused = association_key_name(path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), std::string("无法解析注册表路径: ") + path);
  }
}

TEST(RunValue, SidFromWhoamiOutput) {
  struct Case {
    const char* output;
    const char* sid;  // nullptr: refused
  };
  const Case cases[] = {
      {"\"desktop-1\\alice\",\"S-1-5-21-1004336348-1177238915-682003330-1001\"\r\n",
       "S-1-5-21-1004336348-1177238915-682003330-1001"},
      {"\"NT AUTHORITY\\SYSTEM\",\"S-1-5-18\"\r\n", "S-1-5-18"},
      {"S-1-5-18", "S-1-5-18"},
      {"", nullptr},
      {"\"a\",\"\"\r\n", nullptr},
      {"\"a\",\"X-1-5\"", nullptr},
      {"\"a\",\"S-1-\"", "S-1-"},
      {"\"S-1-5-18\",\"alice\"", nullptr},  // the SID must be the last field
  };
  for (const auto& c : cases) {
    auto sid = parse_whoami_sid(c.output);
    if (c.sid) {
      ASSERT_TRUE(sid) << c.output;
      EXPECT_EQ(*sid, c.sid);
    } else {
      ASSERT_FALSE(sid) << c.output;
      EXPECT_EQ(sid.error(), "无法从 whoami 输出里解析 SID");
    }
  }
}

}  // namespace
}  // namespace marsolin::registry
