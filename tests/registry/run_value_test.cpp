// The Run-value request to the privileged service: the SID from whoami and
// the replies of a message-mode pipe server run by the test.
#include <windows.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/json.h"
#include "platform/text.h"
#include "scanner/registry/run_value_service.h"
#include "pipe_server.h"
#include "support/stand_in.h"

namespace marsolin::registry {
namespace {

using testing::PipeServer;

TEST(RunValue, WineWhoamiGivesNoSidAndNothingIsSent) {
  auto tools = platform::system_tool_lookup();
  ASSERT_TRUE(tools);
  auto sid = current_user_sid_from_whoami(*tools);
  ASSERT_FALSE(sid) << *sid;
  EXPECT_EQ(sid.error(), "无法从 whoami 输出里解析 SID");
  PipeServer server("ok");
  auto done = disable_app_startup_via_service("HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "x", *tools,
                                              server.channel());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "无法从 whoami 输出里解析 SID");
  EXPECT_FALSE(server.served());
}

TEST(RunValue, HkcuIsSentAsTheUsersHive) {
  test_support::StandInTools tools(L"run-value-whoami");
  tools.install(L"whoami.exe", "record calls.txt\nout-text \"DESKTOP-1\\\\alice\",\"S-1-5-21-11-22-33-1001\"\\r\\n\n");
  PipeServer server("ok\r\n");
  auto done = disable_app_startup_via_service("HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "工具",
                                              tools.lookup(), server.channel());
  EXPECT_TRUE(done) << done.error();
  EXPECT_EQ(
      server.request(),
      "disable_app_startup\tHKU\\S-1-5-21-11-22-33-1001\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\t工具");
  auto calls = Json::parse(tools.read(L"calls.txt"));
  EXPECT_EQ(calls["args"], Json({"/user", "/fo", "csv", "/nh"}));
}

TEST(RunValue, WhoamiFailures) {
  test_support::StandInTools failing(L"run-value-failing");
  failing.install(L"whoami.exe", "out-text \"a\",\"S-1-5-18\"\nexit 1\n");
  auto sid = current_user_sid_from_whoami(failing.lookup());
  ASSERT_FALSE(sid);
  EXPECT_EQ(sid.error(), "whoami 执行失败");

  test_support::StandInTools absent(L"run-value-absent");  // nothing installed
  auto none = current_user_sid_from_whoami(absent.lookup());
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with("获取用户 SID 失败: ")) << none.error();
}

TEST(RunValue, RepliesOfTheService) {
  test_support::StandInTools tools(L"run-value-replies");
  tools.install(L"whoami.exe", "record calls.txt\n");
  struct Case {
    std::string reply;
    bool success;
    std::string error;
  };
  const Case cases[] = {
      {"ok\r\n", true, ""}, {"OK", false, "OK"},       {"err\tno such value", false, "no such value"},
      {"", false, ""},      {" nope ", false, "nope"},
  };
  for (const auto& c : cases) {
    PipeServer server(c.reply);
    auto done = disable_app_startup_via_service("HKLM", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Tool",
                                                tools.lookup(), server.channel());
    EXPECT_EQ(done.has_value(), c.success) << c.reply;
    if (!c.success) {
      EXPECT_EQ(done.error(), c.error) << c.reply;
    }
    EXPECT_EQ(server.request(), "disable_app_startup\tHKLM\tSOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\tTool");
  }
  EXPECT_FALSE(std::filesystem::exists(tools.file(L"calls.txt"))) << "whoami runs only for HKCU";
}

TEST(RunValue, PingAndAnAbsentService) {
  {
    PipeServer server(" ok \r\n");
    EXPECT_TRUE(ping_privileged_service(server.channel()));
    EXPECT_EQ(server.request(), "ping");
  }
  {
    PipeServer server("OK");
    EXPECT_FALSE(ping_privileged_service(server.channel()));
  }
  PrivilegedChannel nobody{"\\\\.\\pipe\\marsolin-nobody-" + std::to_string(::GetCurrentProcessId()), 200};
  EXPECT_FALSE(ping_privileged_service(nobody));
  test_support::StandInTools tools(L"run-value-nobody");
  auto done = disable_app_startup_via_service("HKLM", "k", "v", tools.lookup(), nobody);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "特权服务未运行");
}

}  // namespace
}  // namespace marsolin::registry
