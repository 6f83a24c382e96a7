// The eight chat scanners beside WeChat's on fixture profiles: registry
// values imported with Wine's reg tool, install folders and drive roots made
// of fixture folders, Store packages by their published family names, host
// links in place of account folders, and the scan of all nine together.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../ipc/call.h"
#include "scanner/social_scanner/dingtalk.h"
#include "scanner/social_scanner/feishu.h"
#include "scanner/social_scanner/ntqq.h"
#include "scanner/social_scanner/qq.h"
#include "scanner/social_scanner/telegram.h"
#include "scanner/social_scanner/wxwork.h"
#include "social_fixture.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/services_app.h"

namespace marsolin::scanner::social {
namespace {

using namespace test;
using C = SocialCategoryId;
using testing::FixtureDir;

// One layout and registry variant of a scanner against its targets in order.
struct Case {
  const char* name;
  std::vector<const wchar_t*> dirs;  // made under the fixture
  std::vector<const wchar_t*> files;
  std::wstring reg;           // .reg lines; "@DIR@" is the fixture folder, backslashes doubled
  std::vector<Row> expected;  // paths below the fixture folder
  bool sorted = false;        // several accounts: the host decides their order
};

using Scanner = std::vector<ScanTarget> (*)(const SocialScanner&);

void run_cases(const std::vector<Case>& cases, Scanner scan, const std::vector<std::string>& drives = {}) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureDir dir("chat");
    TestRegistry reg;
    make_dirs(dir.path(), {L"Profile\\Documents", L"Profile\\AppData\\Local", L"Profile\\AppData\\Roaming"});
    for (const auto* d : c.dirs) ASSERT_TRUE(platform::make_dirs(dir / d)) << text(dir / d);
    for (const auto* f : c.files) testing::write_text(dir / f, "x");
    if (!c.reg.empty()) {
      std::wstring body = c.reg;
      std::wstring base = reg_text(dir.path());
      for (std::size_t at; (at = body.find(L"@DIR@")) != std::wstring::npos;) body.replace(at, 5, base);
      reg.import(dir, body);
    }
    auto ctx = context_in(dir, reg);
    for (const auto& d : drives) ctx.drive_roots.push_back(text(dir / platform::to_wide(d)) + "\\");
    auto got = rows_of(scan(ctx));
    auto expected = c.expected;
    for (auto& r : expected) r.path = text(dir / platform::to_wide(r.path));
    if (c.sorted) {
      auto by_path = [](const Row& a, const Row& b) { return a.path < b.path; };
      std::stable_sort(got.begin(), got.end(), by_path);
      std::stable_sort(expected.begin(), expected.end(), by_path);
    }
    EXPECT_EQ(got, expected);
  }
}

constexpr const wchar_t* k_local = L"Profile\\AppData\\Local";
const std::string L_ = "Profile\\AppData\\Local\\";
const std::string R_ = "Profile\\AppData\\Roaming\\";
const std::string D_ = "Profile\\Documents\\";
const std::string NT = L_ + "Tencent\\QQ\\nt_qq\\";

TEST(NtqqScanner, LayoutsAndRegistry) {
  std::vector<Case> cases{
      {"default folder named again by PersonalPath",
       {L"Profile\\AppData\\Local\\Tencent\\QQ\\nt_qq\\u_1\\nt_msg",
        L"Profile\\AppData\\Local\\Tencent\\QQ\\nt_qq\\u_1\\nt_data\\Pic"},
       {},
       L"[@KEY@QQNT]\r\n\"PersonalPath\"=\"@DIR@\\\\Profile\\\\AppData\\\\Local\\\\Tencent\\\\QQ\\\\nt_qq\"\r\n",
       {{NT + "u_1\\nt_data\\Pic", C::image_video, "NTQQ"}, {NT + "u_1\\nt_msg", C::chat_database, "NTQQ"}}},
      {"PersonalPath gone, DataPath present",
       {L"Custom\\u_2\\nt_db"},
       {},
       L"[@KEY@QQNT]\r\n\"PersonalPath\"=\"@DIR@\\\\Gone\"\r\n\"DataPath\"=\"@DIR@\\\\Custom\"\r\n",
       {{"Custom\\u_2\\nt_db", C::chat_database, "NTQQ"}}},
      {"PersonalPath naming a file",
       {L"Custom\\u_2\\nt_db"},
       {L"afile"},
       L"[@KEY@QQNT]\r\n\"PersonalPath\"=\"@DIR@\\\\afile\"\r\n\"DataPath\"=\"@DIR@\\\\Custom\"\r\n",
       {}},
      {"quoted install value with blanks: parent before folder",
       {L"Apps\\QQNT\\nt_qq\\u_3\\nt_msg", L"Apps\\nt_qq\\u_4\\nt_msg"},
       {},
       L"[@KEY@QQNT]\r\n\"Install\"=\"  \\\"@DIR@\\\\Apps\\\\QQNT\\\"  \"\r\n",
       {{"Apps\\nt_qq\\u_4\\nt_msg", C::chat_database, "NTQQ"},
        {"Apps\\QQNT\\nt_qq\\u_3\\nt_msg", C::chat_database, "NTQQ"}}},
      {"nt_qq and data\\nt_qq beside an install folder",
       {L"Apps\\QQ\\nt_qq\\u_5\\nt_msg", L"Apps\\QQ\\data\\nt_qq\\u_6\\nt_db"},
       {},
       L"[@KEY@QQ]\r\n\"InstallDir\"=\"@DIR@\\\\Apps\\\\QQ\"\r\n",
       {{"Apps\\QQ\\nt_qq\\u_5\\nt_msg", C::chat_database, "NTQQ"},
        {"Apps\\QQ\\data\\nt_qq\\u_6\\nt_db", C::chat_database, "NTQQ"}}},
      {"GLOBAL and NT_QQ in capitals, a dot-named account ignored",
       {L"Profile\\AppData\\Local\\Tencent\\QQ\\nt_qq\\GLOBAL\\nt_data\\Emoji",
        L"Profile\\AppData\\Local\\Tencent\\QQ\\nt_qq\\NT_QQ\\u_7\\nt_msg",
        L"Profile\\AppData\\Local\\Tencent\\QQ\\nt_qq\\.backup\\nt_db"},
       {},
       {},
       {{NT + "GLOBAL\\nt_data\\Emoji", C::temp_cache, "NTQQ"}, {NT + "NT_QQ\\u_7\\nt_msg", C::chat_database, "NTQQ"}},
       true},
      {"only the cache folder",
       {L"Profile\\AppData\\Local\\Tencent\\QQ\\Cache"},
       {},
       {},
       {{L_ + "Tencent\\QQ\\Cache", C::temp_cache, "NTQQ"}}},
  };
  run_cases(cases, scan_ntqq);
}

TEST(NtqqScanner, InstallProbeOfTheDrives) {
  run_cases({{"probe under Program Files",
              {L"D1\\Program Files\\Tencent\\QQNT\\nt_qq\\u_1\\nt_msg"},
              {},
              {},
              {{"D1\\Program Files\\Tencent\\QQNT\\nt_qq\\u_1\\nt_msg", C::chat_database, "NTQQ"}}}},
            scan_ntqq, {"D1"});
}

TEST(QqScanner, LayoutsAndRegistry) {
  const std::string tf = D_ + "Tencent Files\\";
  std::vector<Case> cases{
      {"PersonalFolder missing: Install as written",
       {L"PF86\\Tencent\\Tencent Files\\12345\\Msg"},
       {},
       L"[@KEY@QQ]\r\n\"PersonalFolder\"=\"@DIR@\\\\Nope\"\r\n\"Install\"=\"@DIR@\\\\PF86\\\\Tencent\\\\QQ\"\r\n",
       {{"PF86\\Tencent\\Tencent Files\\12345\\Msg", C::chat_database, "QQ"}}},
      {"install folder D\\Tencent\\QQ gives D\\Tencent",
       {L"D\\Tencent\\QQ", L"D\\Tencent\\Tencent Files\\111\\FileRecv"},
       {},
       L"[@KEY@QQ]\r\n\"InstallPath\"=\" \\\"@DIR@\\\\D\\\\Tencent\\\\QQ\\\" \"\r\n",
       {{"D\\Tencent\\Tencent Files\\111\\FileRecv", C::file_transfer, "QQ"}}},
      {"a data folder holding only nt_qq",
       {L"D\\Tencent\\QQ\\data\\nt_qq\\u_8\\nt_msg"},
       {},
       L"[@KEY@QQ]\r\n\"InstallDir\"=\"@DIR@\\\\D\\\\Tencent\\\\QQ\"\r\n",
       {{"D\\Tencent\\QQ\\data\\nt_qq\\u_8\\nt_msg", C::chat_database, "NTQQ"}}},
      {"an account given directly as data root",
       {L"Profile\\Documents\\Tencent Files\\Image", L"Profile\\Documents\\Tencent Files\\Msg"},
       {},
       {},
       {{tf + "Msg", C::chat_database, "QQ"}, {tf + "Image", C::image_video, "QQ"}}},
      {"Global, All Users and .cache skipped, all_users scanned",
       {L"Profile\\Documents\\Tencent Files\\Global\\Msg", L"Profile\\Documents\\Tencent Files\\All Users\\Msg",
        L"Profile\\Documents\\Tencent Files\\.cache\\Msg", L"Profile\\Documents\\Tencent Files\\all_users\\Msg"},
       {},
       {},
       {{tf + "all_users\\Msg", C::chat_database, "QQ"}}},
      {"an account with nt_qq: classic and NTQQ targets in one list",
       {L"Profile\\Documents\\Tencent Files\\222\\Msg", L"Profile\\Documents\\Tencent Files\\222\\nt_qq\\u_9\\nt_msg",
        L"Profile\\AppData\\Roaming\\Tencent\\QQ\\Cache"},
       {},
       {},
       {{tf + "222\\Msg", C::chat_database, "QQ"},
        {tf + "222\\nt_qq\\u_9\\nt_msg", C::chat_database, "NTQQ"},
        {R_ + "Tencent\\QQ\\Cache", C::temp_cache, "QQ"}}},
  };
  run_cases(cases, scan_qq);
}

TEST(QqScanner, OneFolderFromEverySourceIsScannedOnce) {
  FixtureDir dir("chat");
  TestRegistry reg;
  auto ctx = context_in(dir, reg);
  make_dirs(dir.path(), {L"D1\\Documents\\Tencent Files\\333\\Msg", L"D1\\Program Files\\Tencent\\QQ",
                         L"D1\\Program Files\\Tencent\\Tencent Files\\444\\Msg"});
  ctx.drive_roots = {text(dir / L"D1") + "\\"};
  ctx.documents = text(dir / L"D1\\Documents");
  // The install folder comes from the registry and from the probe.
  reg.import(dir, L"[@KEY@QQ]\r\n\"PersonalFolder\"=\"" + reg_text(dir / L"D1\\Documents\\Tencent Files") +
                      L"\"\r\n\"InstallPath\"=\"" + reg_text(dir / L"D1\\Program Files\\Tencent\\QQ") + L"\"\r\n");
  EXPECT_EQ(find_qq_install_dirs(ctx.drive_roots), std::vector<fs::path>{dir / L"D1\\Program Files\\Tencent\\QQ"});
  EXPECT_EQ(
      rows_of(scan_qq(ctx)),
      (std::vector<Row>{{text(dir / L"D1\\Documents\\Tencent Files\\333\\Msg"), C::chat_database, "QQ"},
                        {text(dir / L"D1\\Program Files\\Tencent\\Tencent Files\\444\\Msg"), C::chat_database, "QQ"}}));
}

TEST(QqScanner, InstallProbeSortsAndKeepsEachFolderOnce) {
  FixtureDir dir("chat");
  make_dirs(dir.path(), {L"D1\\Program Files\\Tencent\\QQ", L"D1\\Program Files (x86)\\Tencent", L"D1\\software\\qqnt",
                         L"D1\\Programs\\Other", L"D1\\Programs\\NoQ"});
  testing::write_text(dir / L"D1\\Program Files (x86)\\Tencent\\QQ.exe", "MZ");
  // A folder named like the program's file is no install folder.
  ASSERT_TRUE(platform::make_dirs(dir / L"D1\\Programs\\NoQ\\QQ.exe"));
  auto got = find_qq_install_dirs({text(dir / L"D1") + "\\"});
  // Component by component "Program Files" comes first; the (x86) folder is
  // found as a base and as an entry of its parent, and kept once.
  EXPECT_EQ(got, (std::vector<fs::path>{dir / L"D1\\Program Files\\Tencent\\QQ",
                                        dir / L"D1\\Program Files (x86)\\Tencent", dir / L"D1\\software\\qqnt"}));
}

TEST(FixedBaseScanners, DingTalkFeishuWxwork) {
  run_cases({{"DingTalk with Cache and cache",
              {L"Profile\\AppData\\Roaming\\DingTalk\\acct\\Image", L"Profile\\AppData\\Roaming\\DingTalk\\acct\\File",
               L"Profile\\AppData\\Roaming\\DingTalk\\acct\\Cache", L"Profile\\AppData\\Roaming\\DingTalk\\acct\\cache",
               L"Profile\\AppData\\Roaming\\DingTalk\\acct\\Database", L"Profile\\Documents\\DingTalk"},
              {},
              {},
              {{R_ + "DingTalk\\acct\\Image", C::image_video, "钉钉"},
               {R_ + "DingTalk\\acct\\File", C::file_transfer, "钉钉"},
               {R_ + "DingTalk\\acct\\Cache", C::temp_cache, "钉钉"},
               {R_ + "DingTalk\\acct\\Database", C::chat_database, "钉钉"},
               {D_ + "DingTalk", C::file_transfer, "钉钉"}}}},
            scan_dingtalk);
  run_cases({{"Feishu only in Lark; LarkShell without sdk_storage",
              {L"Profile\\AppData\\Roaming\\Lark\\acct\\Image", L"Profile\\AppData\\Roaming\\Lark\\acct\\File",
               L"Profile\\AppData\\Roaming\\LarkShell\\file_storage"},
              {},
              {},
              {{R_ + "LarkShell\\file_storage", C::file_transfer, "飞书"},
               {R_ + "Lark\\acct\\Image", C::image_video, "Lark"},
               {R_ + "Lark\\acct\\File", C::file_transfer, "Lark"}}}},
            scan_feishu);
  run_cases({{"WXWork under an unmoved Documents, Cache\\Image beside Image",
              {L"Profile\\Documents\\WXWork\\acct\\Image", L"Profile\\Documents\\WXWork\\acct\\Cache\\Image",
               L"Profile\\Documents\\WXWork\\acct\\Msg", L"Profile\\Documents\\WXWork\\acct\\Logs"},
              {},
              {},
              {{D_ + "WXWork\\acct\\Cache\\Image", C::image_video, "企业微信"},
               {D_ + "WXWork\\acct\\Image", C::image_video, "企业微信"},
               {D_ + "WXWork\\acct\\Logs", C::temp_cache, "企业微信"},
               {D_ + "WXWork\\acct\\Msg", C::chat_database, "企业微信"}}}},
            scan_wxwork);
}

TEST(TelegramScanner, HandlerUninstallEntriesAndTdata) {
  const std::wstring handler = L"[@ROOT@Software\\Classes\\tg\\shell\\open\\command]\r\n@=";
  const std::wstring uninstall = L"[@ROOT@Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  std::vector<Case> cases{
      {"quoted handler",
       {L"TG A\\tdata\\user_data"},
       {L"TG A\\tdata\\key_datas"},
       handler + L"\"\\\"@DIR@\\\\TG A\\\\Telegram.exe\\\" -- \\\"%1\\\"\"\r\n",
       {{"TG A\\tdata", C::chat_database, "Telegram"}, {"TG A\\tdata\\user_data", C::temp_cache, "Telegram"}}},
      {"unquoted handler",
       {L"TGB\\tdata"},
       {L"TGB\\tdata\\settings.db"},
       handler + L"\"@DIR@\\\\TGB\\\\Telegram.exe -- %1\"\r\n",
       {{"TGB\\tdata", C::chat_database, "Telegram"}}},
      {"handler and entries naming one folder, in capitals with trailing backslashes",
       {L"TGA\\tdata\\user_data"},
       {},
       handler + L"\"@DIR@\\\\TGA\\\\Telegram.exe\"\r\n\r\n" + uninstall +
           L"MarsolinTelegram-1]\r\n\"DisplayName\"=\"TELEGRAM "
           L"DESKTOP\"\r\n\"InstallLocation\"=\"@DIR@\\\\TGA\\\\\\\\\"\r\n\r\n" +
           uninstall +
           L"MarsolinTelegram-2]\r\n\"DisplayName\"=\"Telegram\"\r\n\"InstallLocation\"=\"@DIR@\\\\TGA\"\r\n",
       {{"TGA\\tdata", C::chat_database, "Telegram"}, {"TGA\\tdata\\user_data", C::temp_cache, "Telegram"}}},
      {"a registry folder equal to the default one",
       {},
       {L"Profile\\AppData\\Roaming\\Telegram Desktop\\tdata\\key_datas"},
       uninstall +
           L"MarsolinTelegram-3]\r\n\"DisplayName\"=\"Telegram "
           L"Desktop\"\r\n\"InstallLocation\"=\"@DIR@\\\\Profile\\\\AppData\\\\Roaming\\\\Telegram Desktop\"\r\n",
       {{R_ + "Telegram Desktop\\tdata", C::chat_database, "Telegram"}}},
      {"tdata with no marker",
       {L"Profile\\AppData\\Roaming\\Telegram Desktop\\tdata\\emoji"},
       {L"Profile\\AppData\\Roaming\\Telegram Desktop\\tdata\\settings"},
       {},
       {}},
  };
  run_cases(cases, scan_telegram);
}

TEST(TelegramScanner, ProgramOfACommandLine) {
  EXPECT_EQ(command_program("\"C:\\A B\\t.exe\" -- \"%1\""), "C:\\A B\\t.exe");
  EXPECT_EQ(command_program("\"C:\\A B\\t.exe"), "C:\\A B\\t.exe");
  EXPECT_EQ(command_program("C:\\T\\t.exe\u3000-- %1"), "C:\\T\\t.exe");
  EXPECT_EQ(command_program("  C:\\T\\t.exe"), "C:\\T\\t.exe");
  EXPECT_EQ(command_program(" \t"), std::nullopt);
  EXPECT_EQ(command_program(""), std::nullopt);
}

TEST(StorePackages, PublishedFamilyNamesOnly) {
  const std::wstring pk = L"Profile\\AppData\\Local\\Packages\\";
  FixtureDir dir("chat");
  TestRegistry reg;
  auto ctx = context_in(dir, reg);
  auto p = [&](const wchar_t* rel) { return dir / (pk + rel); };
  for (const auto* rel : {L"5319275A.WhatsAppDesktop_cv1g1gvanyjgm\\LocalCache\\Roaming\\WhatsApp\\Media",
                          L"TelegramMessengerLLP.TelegramDesktop_t4vj0pshhgkwm\\LocalState\\tdata",
                          L"NAVER.LINEwin8_8ptj331gd3tyt\\LocalState\\Image",
                          L"Contoso.OnlineMeeting_1a2b\\LocalState\\Image", L"Lineage2_9x8y7z\\LocalState\\Image",
                          L"LinearX.Studio_9x8y7z\\LocalState\\Image", L"Contoso.WXWORK_1a2b\\LocalCache\\Cache"}) {
    ASSERT_TRUE(platform::make_dirs(p(rel)));
  }
  EXPECT_EQ(find_store_packages(ctx.local_app_data, {"linecorp", "line", "naver.linewin8"}),
            std::vector<fs::path>{p(L"NAVER.LINEwin8_8ptj331gd3tyt")});
  // A segment counts only whole: "NAVER.LINEwin8" is LINE by its package name.
  EXPECT_EQ(find_store_packages(ctx.local_app_data, {"line"}), std::vector<fs::path>{});
  EXPECT_EQ(find_store_packages(ctx.local_app_data, {"lineage2"}), std::vector<fs::path>{p(L"Lineage2_9x8y7z")});
  EXPECT_EQ(rows_of(scan_line(ctx)),
            (std::vector<Row>{{text(p(L"NAVER.LINEwin8_8ptj331gd3tyt\\LocalState\\Image")), C::image_video, "LINE"}}));
  EXPECT_EQ(rows_of(scan_whatsapp(ctx)),
            (std::vector<Row>{{text(p(L"5319275A.WhatsAppDesktop_cv1g1gvanyjgm\\LocalCache\\Roaming\\WhatsApp\\Media")),
                               C::image_video, "WhatsApp"}}));
  EXPECT_EQ(rows_of(scan_telegram(ctx)),
            (std::vector<Row>{{text(p(L"TelegramMessengerLLP.TelegramDesktop_t4vj0pshhgkwm\\LocalState\\tdata")),
                               C::chat_database, "Telegram"}}));
  EXPECT_EQ(rows_of(scan_wxwork(ctx)),
            (std::vector<Row>{{text(p(L"Contoso.WXWORK_1a2b\\LocalCache\\Cache")), C::temp_cache, "企业微信"}}));

  FixtureDir none("chat");
  auto bare = context_in(none, reg);
  EXPECT_TRUE(find_store_packages(bare.local_app_data, {"whatsapp"}).empty());
  EXPECT_TRUE(scan_whatsapp(bare).empty());
}

TEST(StorePackages, TheScanCommandTakesLineByItsPublishedNameOnly) {
  FixtureDir dir("chat-cmd");
  const fs::path packages = dir / L"Profile\\AppData\\Local\\Packages";
  const fs::path line = packages / L"NAVER.LINEwin8_8ptj331gd3tyt\\LocalState\\Image\\line.jpg";
  testing::write_text(line, "abc");
  testing::write_text(packages / L"Lineage2_9x8y7z\\LocalState\\Image\\game.jpg", "abc");
  testing::write_text(packages / L"LinearX.Studio_9x8y7z\\LocalCache\\Roaming\\LINE\\Image\\x.jpg", "abc");
  test_support::ScopedVariable profile(L"USERPROFILE", (dir / L"Profile").native());
  test_support::ScopedVariable local(L"LOCALAPPDATA", (dir / L"Profile\\AppData\\Local").native());
  test_support::ScopedVariable roaming(L"APPDATA", (dir / L"Profile\\AppData\\Roaming").native());
  test_support::FakeFacts facts;
  auto services = test_support::services_with(facts);
  const fs::path documents = dir / L"Profile\\Documents";
  services.documents_folder = [documents]() -> Result<fs::path> { return documents; };
  auto app = std::make_shared<test_support::ServicesApp>(std::move(services));

  auto a = ipc::testing::call(ipc::command_table(), "scan_social_cache", Json::object(), app);
  ASSERT_TRUE(a.reply && a.reply->ok) << ipc::testing::error_of(a);
  std::vector<std::string> line_files;
  for (const auto& category : a.reply->value["categories"]) {
    for (const auto& f : category["files"]) {
      if (f["app_name"] == "LINE") line_files.push_back(f["path"].get<std::string>());
    }
  }
  EXPECT_EQ(line_files, std::vector<std::string>{text(line)});
}

TEST(ChatScannerLinks, AccountLinksSkippedDriveSearchFollowsOne) {
  if (!testing::running_under_wine()) GTEST_SKIP() << "host links";
  FixtureDir dir("chat");
  TestRegistry reg;
  auto ctx = context_in(dir, reg);
  make_dirs(dir.path(),
            {L"Elsewhere\\u_x\\nt_msg", L"Elsewhere\\acct\\Msg", L"Elsewhere\\acct\\File", L"Elsewhere\\acct\\Image",
             L"Elsewhere2\\Tencent Files\\555\\Msg", L"Profile\\AppData\\Local\\Tencent\\QQ\\nt_qq",
             L"Profile\\Documents\\Tencent Files", L"Profile\\AppData\\Roaming\\DingTalk",
             L"Profile\\AppData\\Roaming\\feishu", L"Profile\\Documents\\WXWork", L"D1\\Users"});
  testing::make_dir_link(dir / L"Elsewhere\\u_x", dir / (std::wstring(k_local) + L"\\Tencent\\QQ\\nt_qq\\u_x"));
  for (const auto* base : {L"Profile\\Documents\\Tencent Files", L"Profile\\AppData\\Roaming\\DingTalk",
                           L"Profile\\AppData\\Roaming\\feishu", L"Profile\\Documents\\WXWork"}) {
    testing::make_dir_link(dir / L"Elsewhere\\acct", dir / base / L"acct");
  }
  testing::make_dir_link(dir / L"Elsewhere2", dir / L"D1\\Users\\linked");
  EXPECT_TRUE(scan_ntqq(ctx).empty());
  EXPECT_TRUE(scan_dingtalk(ctx).empty());
  EXPECT_TRUE(scan_feishu(ctx).empty());
  EXPECT_TRUE(scan_wxwork(ctx).empty());
  EXPECT_TRUE(scan_qq(ctx).empty());
  ctx.drive_roots = {text(dir / L"D1") + "\\"};
  EXPECT_EQ(rows_of(scan_qq(ctx)),
            (std::vector<Row>{{text(dir / L"D1\\Users\\linked\\Tencent Files\\555\\Msg"), C::chat_database, "QQ"}}));
}

TEST(ScanAll, NineProgramsEachFileOnce) {
  FixtureDir dir("chat");
  TestRegistry reg;
  auto ctx = context_in(dir, reg);
  // Each file with the app name and kind its scanner gives it.
  const std::map<std::wstring, std::pair<std::string, std::string>> files{
      {L"Profile\\Documents\\WeChat Files\\wxid_1\\Msg\\m.db", {"微信", "chat_database"}},
      {L"Profile\\Documents\\Tencent Files\\123\\FileRecv\\q.pdf", {"QQ", "file_transfer"}},
      {L"Profile\\AppData\\Local\\Tencent\\QQ\\nt_qq\\u_1\\nt_data\\Pic\\p.jpg", {"NTQQ", "image_video"}},
      {L"Profile\\AppData\\Roaming\\DingTalk\\acct\\File\\d.pdf", {"钉钉", "file_transfer"}},
      {L"Profile\\AppData\\Roaming\\Lark\\acct\\Image\\l.png", {"Lark", "image_video"}},
      {L"Profile\\Documents\\WXWork\\acct\\File\\w.docx", {"企业微信", "file_transfer"}},
      {L"Profile\\AppData\\Roaming\\Telegram Desktop\\tdata\\key_datas", {"Telegram", "chat_database"}},
      {L"Profile\\AppData\\Roaming\\Telegram Desktop\\tdata\\user_data\\t.pdf", {"Telegram", "file_transfer"}},
      {L"Profile\\AppData\\Roaming\\LINE\\Image\\i.jpg", {"LINE", "image_video"}},
      {L"Profile\\AppData\\Local\\WhatsApp\\Documents\\a.pdf", {"WhatsApp", "file_transfer"}},
  };
  for (const auto& [rel, _] : files) testing::write_text(dir / rel, "abc");
  auto r = scan_all(ctx);
  EXPECT_EQ(r.detected_apps, (std::vector<std::string>{"微信", "QQ", "NTQQ", "钉钉", "飞书", "企业微信", "Telegram",
                                                       "LINE", "WhatsApp"}));
  std::map<std::string, std::pair<std::string, std::string>> got;
  for (const auto& c : r.categories) {
    for (const auto& f : c.files) {
      EXPECT_TRUE(got.emplace(f.path, std::pair{f.app_name, Json(f.category).get<std::string>()}).second) << f.path;
    }
  }
  std::map<std::string, std::pair<std::string, std::string>> expected;
  for (const auto& [rel, v] : files) expected.emplace(text(dir / rel), v);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(r.total_files, files.size());
}

}  // namespace
}  // namespace marsolin::scanner::social
