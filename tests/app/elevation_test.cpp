#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "app/startup.h"
#include "platform/system_facts.h"

namespace marsolin::app {
namespace {

class FakeFacts final : public platform::SystemFacts {
 public:
  Result<bool> member = false;
  bool elevated = false;
  Result<std::filesystem::path> exe = std::filesystem::path(L"C:\\Program Files\\Marsolin\\marsolin.exe");
  std::vector<std::wstring> args;
  platform::ShellExecuteOutcome outcome{42, 0};

  int runs = 0;
  std::wstring verb, parameters;
  std::filesystem::path file, directory;

  Result<bool> is_admin_member() override { return member; }
  bool is_elevated() override { return elevated; }
  Result<std::filesystem::path> executable_path() override { return exe; }
  std::vector<std::wstring> arguments() override { return args; }
  platform::ShellExecuteOutcome shell_execute(const std::wstring& v, const std::filesystem::path& f,
                                              const std::wstring& p, const std::filesystem::path& d) override {
    ++runs;
    verb = v, file = f, parameters = p, directory = d;
    return outcome;
  }
};

class Elevation : public ::testing::Test {
 protected:
  FakeFacts facts;
};

// The elevated copy parses its command line by the standard rule: every
// argument must come back as it was, quotes, tabs, empty ones and trailing
// backslashes included.
TEST(RelaunchParameters, TheElevatedCopyGetsTheArgumentsBack) {
  const std::pair<std::vector<std::wstring>, std::wstring> cases[] = {
      {{}, L""},
      {{L"--a", L"two words", L"c"}, L"--a \"two words\" c"},
      {{L"say \"hi\" now"}, L"\"say \\\"hi\\\" now\""},
      {{L"tab\there"}, L"\"tab\there\""},
      {{L"", L"x"}, L"\"\" x"},
      {{L"C:\\my dir\\", L"y"}, L"\"C:\\my dir\\\\\" y"},
  };
  for (const auto& [args, expected] : cases) {
    auto parameters = relaunch_parameters(args);
    EXPECT_EQ(parameters, expected);
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW((L"\"C:\\p\\marsolin.exe\" " + parameters).c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::wstring> back(argv + 1, argv + count);
    ::LocalFree(argv);
    EXPECT_EQ(back, args) << parameters;
  }
}

TEST_F(Elevation, AdministratorsMemberGoesOnWithoutRelaunch) {
  facts.member = true;
  auto out = ensure_elevated(facts);
  EXPECT_EQ(out.state, app::Elevation::not_needed);
  EXPECT_EQ(facts.runs, 0);
}

TEST_F(Elevation, UnelevatedRelaunchesThroughRunasWithTheSameArguments) {
  facts.args = {L"first", L"second arg", L"third"};
  auto out = ensure_elevated(facts);
  EXPECT_EQ(out.state, app::Elevation::relaunched);
  ASSERT_EQ(facts.runs, 1);
  EXPECT_EQ(facts.verb, L"runas");
  EXPECT_EQ(facts.file, std::filesystem::path(L"C:\\Program Files\\Marsolin\\marsolin.exe"));
  EXPECT_EQ(facts.parameters, L"first \"second arg\" third");
  EXPECT_EQ(facts.directory, std::filesystem::path(L"C:\\Program Files\\Marsolin"));
}

TEST_F(Elevation, MembershipTestFailureStillTriesToElevate) {
  facts.member = err("无法测试");
  EXPECT_EQ(ensure_elevated(facts).state, app::Elevation::relaunched);
  EXPECT_EQ(facts.runs, 1);
}

TEST_F(Elevation, RefusedOrFailedStartGoesOnUnelevated) {
  for (auto outcome : {platform::ShellExecuteOutcome{5, 1223}, platform::ShellExecuteOutcome{2, 2},
                       platform::ShellExecuteOutcome{32, 0}}) {
    facts.outcome = outcome;
    auto out = ensure_elevated(facts);
    EXPECT_EQ(out.state, app::Elevation::failed);
    EXPECT_EQ(out.reason, "用户取消了提权请求");
  }
}

TEST_F(Elevation, UnreadableExecutablePathIsTheReason) {
  facts.exe = err("拒绝访问。 (os error 5)");
  auto out = ensure_elevated(facts);
  EXPECT_EQ(out.state, app::Elevation::failed);
  EXPECT_EQ(out.reason, "无法定位程序路径: 拒绝访问。 (os error 5)");
  EXPECT_EQ(facts.runs, 0);
}

TEST_F(Elevation, ElevatedTokenNeverRelaunches) {
  // A copy that already went through "runas" but fails the membership test
  // (a filtered or odd token) must not start itself again and again.
  facts.member = false;
  facts.elevated = true;
  EXPECT_EQ(ensure_elevated(facts).state, app::Elevation::not_needed);
  EXPECT_EQ(facts.runs, 0);
}

TEST(RealFacts, WineReadsAsElevatedAdministrator) {
  auto& real = platform::real_system_facts();
  auto member = real.is_admin_member();
  ASSERT_TRUE(member) << member.error();
  EXPECT_TRUE(*member);
  auto exe = real.executable_path();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_EQ(exe->filename(), "app_test.exe");
}

}  // namespace
}  // namespace marsolin::app
