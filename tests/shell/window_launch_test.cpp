// The real window path of the shell with a stand-in browser: how the browser
// is started and how its window signs in.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <sddl.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/admin_only_file.h"
#include "platform/files.h"
#include "platform/key_security.h"
#include "platform/text.h"
#include "shell/app_context.h"
#include "shell/shell.h"
#include "shell/start_page.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/stand_in.h"

namespace marsolin::shell {
namespace {

std::vector<Json> json_lines(const std::string& text) {
  std::vector<Json> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
  return out;
}

struct WindowRun {
  Json start;   // the browser's recorded command line
  Json signin;  // what following its address brought
  std::filesystem::path home;
  bool page_left = true;
  std::string ended;  // why the shell ended
};

// Runs the shell with a window, its browser the stand-in, which follows its
// address, signs in and ends: Wine shows no window without a display, so
// the shell ends there, saying the window did not open.
WindowRun run_window(bool elevated, const std::wstring& tag) {
  WindowRun run;
  test_support::StandInTools tools(tag);
  const auto browser = tools.install(L"msedge.exe", "record calls.txt\nfollow-start-page signin.txt\n");
  testing::AppFixture fixture(testing::Distribution::portable_manifest, platform::to_utf8(tag));
  auto services = fixture.app()->services();
  test_support::FakeFacts facts;
  facts.elevated = elevated;
  services.facts = std::shared_ptr<platform::SystemFacts>(&facts, [](platform::SystemFacts*) {});
  run.home = fixture.root() / L"admin-home";
  // A page an earlier run left behind.
  const auto launch = run.home / L"launch";
  EXPECT_TRUE(platform::make_dirs(launch));
  std::ofstream(launch / L"start.html") << "left behind";

  const app::AppContext context;
  auto ended = run_shell(context, std::nullopt, services, nullptr, browser);
  EXPECT_FALSE(ended);
  if (!ended) run.ended = ended.error();
  auto starts = json_lines(tools.read(L"calls.txt"));
  auto signins = json_lines(tools.read(L"signin.txt"));
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_EQ(signins.size(), 1u);
  if (!starts.empty()) run.start = starts[0];
  if (!signins.empty()) run.signin = signins[0];
  run.page_left = platform::path_exists(launch / L"start.html");
  return run;
}

bool holds_code(const std::string& text) { return text.find("#code=") != std::string::npos; }

// A code or token: 64 lowercase hex digits in a row.
bool holds_secret(const std::string& text) {
  std::size_t run = 0;
  for (char c : text) {
    run = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ? run + 1 : 0;
    if (run >= 64) return true;
  }
  return false;
}

// Elevated, any process of the user can read the browser's command line: it
// names a page in the admin-only home, which only the elevated browser can
// read, and that page forwards the window to the address with the code.
TEST(WindowLaunch, ElevatedTheBrowserGetsNoCodeOnItsCommandLineAndStillSignsIn) {
  auto run = run_window(true, L"window_launch_elevated");
  ASSERT_FALSE(run.start.is_null() || run.signin.is_null());
  const std::string line = run.start["line"].get<std::string>();
  EXPECT_FALSE(holds_code(line)) << line;
  EXPECT_FALSE(holds_secret(line)) << line;
  EXPECT_EQ(run.signin["app"], file_url(run.home / L"launch" / L"start.html")) << line;
  EXPECT_TRUE(holds_code(run.signin["page"].get<std::string>())) << run.signin.dump();
  EXPECT_EQ(run.signin["status"], 200) << run.signin.dump();
  EXPECT_EQ(run.signin["token_status"], 200) << "the token bought was not the session's";
  EXPECT_EQ(run.signin["page_kept"], false) << "the start page outlived its code";
  EXPECT_FALSE(run.page_left);
  EXPECT_EQ(run.ended, "浏览器窗口未能打开");
}

// Unelevated the browser runs as the user, as every process that could read
// its command line does: the address goes there as it always did.
TEST(WindowLaunch, UnelevatedTheBrowserIsStartedOnTheAddressItself) {
  auto run = run_window(false, L"window_launch_user");
  ASSERT_FALSE(run.signin.is_null());
  EXPECT_TRUE(holds_code(run.start["line"].get<std::string>())) << run.start.dump();
  EXPECT_EQ(run.signin["page"], nullptr);
  EXPECT_EQ(run.signin["status"], 200) << run.signin.dump();
  EXPECT_EQ(run.signin["token_status"], 200);
  EXPECT_EQ(run.ended, "浏览器窗口未能打开");
}

// The page is Administrators' and SYSTEM's alone from the moment it exists,
// though the home lets Users read what it holds. Wine keeps no access list
// of its own on a file (it derives one from the host's modes): the
// descriptor it is made with is read here, and the file's text and removal.
TEST(WindowLaunch, TheStartPageIsMadeForAdministratorsAndSystemOnly) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(platform::k_admin_only_file_sddl, SDDL_REVISION_1,
                                                                     &sd, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
  ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present && dacl);
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "it would take the home's entries, Users' read among them";
  ASSERT_GT(dacl->AceCount, 0u);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    EXPECT_TRUE(platform::is_admin_or_system(sid)) << "entry " << i;
  }
  ::LocalFree(sd);

  testing::AppFixture fixture(testing::Distribution::portable_manifest, "start_page");
  StartPage page;
  auto url = page.write(fixture.root(), "http://127.0.0.1:38917/#code=ab12");
  ASSERT_TRUE(url) << url.error();
  const auto file = fixture.root() / L"start.html";
  auto written = platform::read_file(file);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, start_page_html("http://127.0.0.1:38917/#code=ab12"));
  page.remove();
  EXPECT_FALSE(platform::path_exists(file));
}

TEST(WindowLaunch, TheStartPageAddressIsAFileUrl) {
  struct Case {
    const wchar_t* path;
    const char* url;
  } cases[] = {
      {L"C:\\ProgramData\\Corvalde\\Marsolin\\launch\\start.html",
       "file:///C:/ProgramData/Corvalde/Marsolin/launch/start.html"},
      {L"C:\\a b\\#%?\\start.html", "file:///C:/a%20b/%23%25%3F/start.html"},
      {L"C:\\数据\\start.html", "file:///C:/%E6%95%B0%E6%8D%AE/start.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_url(c.path), c.url);
}

}  // namespace
}  // namespace marsolin::shell
