#include <gtest/gtest.h>

#include <future>

#include "ipc/app_handle.h"
#include "../ipc/call.h"
#include "commands/system.h"
#include "support/fake_facts.h"

namespace marsolin::commands {
namespace {

using test_support::FakeFacts;

class ExitRecorder final : public ipc::AppHandle {
 public:
  explicit ExitRecorder(platform::SystemFacts& facts) : AppHandle(test_support::services_with(facts)) {}
  void emit(std::string_view, const Json&) override {}
  void exit(int code) override {
    called = true;
    code_.set_value(code);
  }
  std::atomic<bool> called{false};
  std::future<int> code() { return code_.get_future(); }

 private:
  std::promise<int> code_;
};

TEST(CheckAdminPrivilege, AnswersTheTokensElevation) {
  for (bool elevated : {true, false}) {
    FakeFacts facts;
    facts.elevated = elevated;
    auto a = ipc::testing::call(ipc::command_table(), "check_admin_privilege", Json::object(),
                                test_support::app_with(facts));
    ASSERT_TRUE(a.reply && a.reply->ok);
    EXPECT_EQ(a.reply->value, Json(elevated));
  }
}

TEST(RelaunchAsAdmin, StartedCopyEndsThisProcessAfterTheAnswer) {
  FakeFacts facts;
  auto app = std::make_shared<ExitRecorder>(facts);
  auto code = app->code();

  auto r = relaunch_as_admin(*app);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(*r);
  EXPECT_FALSE(app->called) << "the exit waits so the page gets its answer";
  ASSERT_EQ(facts.shell_calls.size(), 1u);
  const auto& call = facts.shell_calls[0];
  EXPECT_EQ(call.verb, L"runas");
  EXPECT_EQ(call.file, std::filesystem::path(L"C:\\Program Files\\Marsolin\\marsolin.exe"));
  EXPECT_EQ(call.parameters, L"");  // the running command line is not passed on
  EXPECT_EQ(call.directory, std::filesystem::path(L"C:\\Program Files\\Marsolin"));

  ASSERT_EQ(code.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(code.get(), 0);
}

TEST(RelaunchAsAdmin, ExecutableWithoutFolderStartsInTheCurrentOne) {
  FakeFacts facts;
  facts.exe = std::filesystem::path(L"marsolin.exe");
  auto app = std::make_shared<ExitRecorder>(facts);
  auto code = app->code();
  ASSERT_TRUE(relaunch_as_admin(*app));
  ASSERT_EQ(facts.shell_calls.size(), 1u);
  EXPECT_EQ(facts.shell_calls[0].directory, std::filesystem::path(L"."));
  code.wait_for(std::chrono::seconds(20));  // let the exit thread finish before `app` goes
}

TEST(RelaunchAsAdmin, OutcomesThatDoNotRelaunch) {
  struct Case {
    bool elevated;
    Result<std::filesystem::path> exe;
    platform::ShellExecuteOutcome outcome;
    std::optional<std::string> error;  // nothing: answers false
    std::size_t shell_calls;
  };
  const std::filesystem::path exe = L"C:\\M\\marsolin.exe";
  const Case cases[] = {
      {true, exe, {42, 0}, std::nullopt, 0},     // already elevated
      {false, exe, {5, 1223}, std::nullopt, 1},  // the prompt was refused
      {false, exe, {0, 1223}, std::nullopt, 1},  // refused, told as ERROR_CANCELLED
      {false, exe, {2, 2}, "请求管理员权限失败（ShellExecute 返回 2）", 1},
      {false, exe, {31, 1155}, "请求管理员权限失败（ShellExecute 返回 31）", 1},
      {false, err("拒绝访问。 (os error 5)"), {42, 0}, "无法定位当前程序路径: 拒绝访问。 (os error 5)", 0},
  };
  for (const auto& c : cases) {
    FakeFacts facts;
    facts.elevated = c.elevated;
    facts.exe = c.exe;
    facts.shell_outcome = c.outcome;
    auto app = std::make_shared<ExitRecorder>(facts);
    auto r = relaunch_as_admin(*app);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_FALSE(*r);
    }
    EXPECT_EQ(facts.shell_calls.size(), c.shell_calls);
  }
}

}  // namespace
}  // namespace marsolin::commands
