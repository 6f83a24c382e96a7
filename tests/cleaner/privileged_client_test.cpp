// The privileged-service client against a real message-mode pipe server in a
// second Wine process.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>

#include "child_process.h"
#include "cleaner/privileged_client.h"
#include "platform/pipe_peer.h"

namespace marsolin::cleaner {
namespace {

using testing::ChildProcess;

std::wstring hex_of(std::string_view bytes) {
  static const wchar_t* digits = L"0123456789abcdef";
  std::wstring out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? L"-" : out;
}

std::wstring fresh_pipe_name() {
  static std::atomic<int> n{0};
  return L"marsolin-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(n++);
}

bool pipe_exists(const std::wstring& name) {
  return ::WaitNamedPipeW((L"\\\\.\\pipe\\" + name).c_str(), 1) || ::GetLastError() == ERROR_SEM_TIMEOUT;
}

struct Served {
  Result<std::string> reply;
  long long elapsed_ms;
};

// The server the client expects: the fixture program serving the pipe, as
// the service manager would report the service's process.
ExpectedServer the_child(const ChildProcess& server) {
  return [pid = server.pid()]() -> Result<PipeServer> {
    auto account = platform::process_account(pid);
    if (!account) return std::move(account).take_error();
    return PipeServer{pid, *account};
  };
}

// `expect` makes the server the client expects from the one serving; none:
// the serving fixture program itself.
Served ask(const std::wstring& mode_args, std::string_view verb = "ping",
           std::initializer_list<std::string_view> fields = {},
           const std::function<ExpectedServer(const ChildProcess&)>& expect = {}) {
  auto name = fresh_pipe_name();
  ChildProcess server(L"pipe " + name + L" " + mode_args);
  EXPECT_TRUE(server.started());
  EXPECT_TRUE(testing::wait_until([&] { return pipe_exists(name); }));
  auto start = std::chrono::steady_clock::now();
  auto reply = send_privileged_request(verb, fields, "\\\\.\\pipe\\" + std::string(name.begin(), name.end()),
                                       k_privileged_timeout_ms, expect ? expect(server) : the_child(server));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return {std::move(reply), ms};
}

TEST(PrivilegedClient, RepliesAreReadAndInterpreted) {
  struct Case {
    std::string reply;
    bool success;
    std::string failure;
  };
  const Case cases[] = {
      {"ok", true, ""},        {" ok \r\n", true, ""},
      {"OK", false, "OK"},     {"err\tno such value", false, "no such value"},
      {"err\t", false, "err"}, {"error", false, "error"},
      {"", false, ""},         {"  \t ", false, ""},
  };
  for (const auto& c : cases) {
    auto served = ask(hex_of(c.reply));
    ASSERT_TRUE(served.reply) << served.reply.error() << " for " << c.reply;
    auto meaning = interpret_privileged_reply(*served.reply);
    EXPECT_EQ(meaning.has_value(), c.success) << c.reply;
    if (!c.success) {
      EXPECT_EQ(meaning.error(), c.failure) << c.reply;
    }
  }
}

TEST(PrivilegedClient, InvalidUtf8IsReplacedNotRefused) {
  auto served =
      ask(hex_of("err\t\xff"
                 "x"));
  ASSERT_TRUE(served.reply);
  EXPECT_EQ(interpret_privileged_reply(*served.reply).error(),
            "\xEF\xBF\xBD"
            "x");
}

TEST(PrivilegedClient, TheRequestArrivesAsOneMessage) {
  auto served = ask(L"- echo", "disable_app_startup", {"HKLM", "Software\\Run", "值 name"});
  ASSERT_TRUE(served.reply);
  EXPECT_EQ(*served.reply, "disable_app_startup\tHKLM\tSoftware\\Run\t值 name");
}

TEST(PrivilegedClient, TransportFailuresAreServiceNotRunning) {
  auto none = send_privileged_request("ping", {}, "\\\\.\\pipe\\marsolin-nobody-listens");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "特权服务未运行");

  auto hung_up = ask(L"- close");
  ASSERT_FALSE(hung_up.reply);
  EXPECT_EQ(hung_up.reply.error(), "特权服务未运行");

  auto too_long = ask(hex_of(std::string(9000, 'x')));
  ASSERT_FALSE(too_long.reply);
  EXPECT_EQ(too_long.reply.error(), "特权服务未运行");
}

TEST(PrivilegedClient, AServerThatNeverAnswersEndsWithinTheTimeOut) {
  auto silent = ask(L"- silent");
  ASSERT_FALSE(silent.reply);
  EXPECT_EQ(silent.reply.error(), "特权服务未运行");
  EXPECT_LT(silent.elapsed_ms, 6000);  // bound + slack for a loaded machine; the server waits 20 s
}

TEST(PrivilegedClient, FieldsThatWouldSplitTheRequestAreRefused) {
  for (std::string_view bad :
       {std::string_view("a\tb"), std::string_view("a\rb"), std::string_view("a\nb"), std::string_view("a\0b", 3)}) {
    auto r = build_privileged_request("disable_app_startup", {"HKLM", bad, "v"});
    EXPECT_FALSE(r);
    // The sending function checks for itself: nothing reaches the pipe.
    auto served = ask(L"- echo", "disable_app_startup", {"HKLM", bad, "v"});
    ASSERT_FALSE(served.reply);
    EXPECT_EQ(served.reply.error(), k_request_field_invalid);
  }
  EXPECT_EQ(*build_privileged_request("ping", {}), "ping");
}

// A program of the user's can make the service's pipe before the service
// does (or while it is stopped): its answer must never count, and nothing
// is sent to it.
TEST(PrivilegedClient, AServerThatIsNotTheServiceIsRefused) {
  const std::string this_account = *platform::process_account(::GetCurrentProcessId());
  struct Case {
    const char* label;
    std::function<ExpectedServer(const ChildProcess&)> expect;
  };
  const Case cases[] = {
      // No such service in the service manager: nobody may answer.
      {"no service", [](const ChildProcess&) { return privileged_service_server(L"MarsolinNoSuchService"); }},
      // The service's process is another one.
      {"another process",
       [&](const ChildProcess&) {
         return [&]() -> Result<PipeServer> { return PipeServer{::GetCurrentProcessId(), this_account}; };
       }},
      // The right process under another account than the service's.
      {"another account",
       [](const ChildProcess& child) {
         return [pid = child.pid()]() -> Result<PipeServer> { return PipeServer{pid, k_local_system_sid}; };
       }},
  };
  for (const auto& c : cases) {
    auto served = ask(L"- echo", "disable_app_startup", {"HKLM", "Software\\Run", "v"}, c.expect);
    ASSERT_FALSE(served.reply) << c.label << ": " << *served.reply;
    EXPECT_EQ(served.reply.error(), k_service_not_running) << c.label;
  }
  // Wine runs every process as the same user: the account test is only
  // seen refusing here, and in the decision's own table below.
  EXPECT_NE(this_account, k_local_system_sid);
}

TEST(PrivilegedClient, TheServerMustBeTheServicesProcessUnderItsAccount) {
  const PipeServer service{4242, k_local_system_sid};
  struct Case {
    Result<PipeServer> actual;
    Result<PipeServer> expected;
    bool accepted;
  };
  const Case cases[] = {
      {service, service, true},
      {PipeServer{4243, k_local_system_sid}, service, false},
      {PipeServer{4242, "S-1-5-21-1-2-3-1001"}, service, false},
      {PipeServer{4242, "S-1-5-18 "}, service, false},
      {err("no server id"), service, false},
      {service, err("服务未在运行"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_pipe_server(c.actual, c.expected).has_value(), c.accepted)
        << (c.actual ? c.actual->account_sid : c.actual.error());
  }
}

}  // namespace
}  // namespace marsolin::cleaner
