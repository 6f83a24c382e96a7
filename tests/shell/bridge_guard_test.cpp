#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "shell/app_facility.h"
#include "shell/bridge_guard.h"
#include "platform/text.h"
#include "support/scratch.h"
#include "support/fake_facts.h"

namespace marsolin::shell {
namespace {

const std::string k_token(64, 'a');

TEST(BridgeGuard, AdmitsOnlyOwnHostOriginAndToken) {
  BridgeGuard guard(k_token, 38917);
  using O = std::optional<std::string_view>;
  struct Case {
    const char* path;
    O host, origin, token;
    Refusal expected;
  } cases[] = {
      {"/ipc/format_size", "127.0.0.1:38917", {}, k_token, Refusal::none},
      {"/ipc/format_size", "localhost:38917", "http://localhost:38917", k_token, Refusal::none},
      {"/events", "127.0.0.1:38917", "http://127.0.0.1:38917", k_token, Refusal::none},
      {"/ipc/format_size", "127.0.0.1:38917", {}, {}, Refusal::token},
      {"/ipc/format_size", "127.0.0.1:38917", {}, std::string(64, 'b'), Refusal::token},
      {"/ipc/format_size", "127.0.0.1:38917", {}, k_token.substr(0, 63), Refusal::token},
      {"/ipc/format_size", "127.0.0.1:38917", {}, "", Refusal::token},
      {"/window/close", "127.0.0.1:38917", {}, {}, Refusal::token},
      {"/app/exit", "127.0.0.1:38917", {}, {}, Refusal::token},
      {"/events", "127.0.0.1:38917", {}, {}, Refusal::token},
      {"/ipc/format_size", "evil.example:38917", {}, k_token, Refusal::host},
      {"/ipc/format_size", "127.0.0.1:38918", {}, k_token, Refusal::host},
      {"/ipc/format_size", "127.0.0.1", {}, k_token, Refusal::host},
      {"/ipc/format_size", {}, {}, k_token, Refusal::host},
      {"/index.html", "evil.example", {}, {}, Refusal::host},
      {"/ipc/format_size", "127.0.0.1:38917", "http://evil.example", k_token, Refusal::origin},
      {"/ipc/format_size", "127.0.0.1:38917", "https://127.0.0.1:38917", k_token, Refusal::origin},
      {"/ipc/format_size", "127.0.0.1:38917", "null", k_token, Refusal::origin},
      {"/ipc/format_size", "127.0.0.1:38917", "http://127.0.0.1:38917.evil", k_token, Refusal::origin},
      // Assets need no token.
      {"/", "127.0.0.1:38917", {}, {}, Refusal::none},
      {"/assets/index-1a2b.js", "127.0.0.1:38917", "http://127.0.0.1:38917", {}, Refusal::none},
      // The code's exchange needs no token, but this server's own Host and Origin.
      {"/launch", "127.0.0.1:38917", "http://127.0.0.1:38917", {}, Refusal::none},
      {"/launch", "evil.example:38917", {}, {}, Refusal::host},
      {"/launch", "127.0.0.1:38917", "http://evil.example", {}, Refusal::origin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard.check(RequestFacts{c.path, c.host, c.origin, c.token}), c.expected)
        << c.path << " host=" << c.host.value_or("<none>") << " origin=" << c.origin.value_or("<none>");
  }
  EXPECT_EQ(guard.launch_url("0e1d"), "http://127.0.0.1:38917/#code=0e1d");
}

// Who sent a launch code, from the client's row in the system's table
// (Wine names no owner, so the rows are given here).
TEST(LaunchSender, OnlyTheWindowsOwnRowRedeemsAndElevatedAnUnlistedClientIsAnother) {
  auto of_window = [](std::uint32_t process) { return process == 4242; };
  struct Case {
    const char* what;
    platform::ClientEnd end;
    bool elevated;
    Redeemer sender;
  } cases[] = {
      {"the window's process", {true, true, 4242}, false, Redeemer::window},
      {"the window's process, elevated", {true, true, 4242}, true, Redeemer::window},
      {"another process", {true, true, 666}, false, Redeemer::other},
      {"another process, elevated", {true, true, 666}, true, Redeemer::other},
      {"a row without an owner (Wine)", {true, true, std::nullopt}, true, Redeemer::unknown},
      {"no row", {true, false, std::nullopt}, false, Redeemer::unknown},
      {"no row, elevated", {true, false, std::nullopt}, true, Redeemer::other},
      {"no table", {false, false, std::nullopt}, true, Redeemer::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(sender_of(c.end, c.elevated, of_window), c.sender) << c.what;
}

TEST(BridgeToken, IsFreshLowercaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto token = new_random_secret();
    ASSERT_TRUE(token) << token.error();
    ASSERT_EQ(token->size(), 64u);
    for (char c : *token) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_FALSE(same_secret("abcd", "abc"));
}

TEST(BridgeToken, FailureNamesTheGeneratorStatus) {
  EXPECT_EQ(token_failure_text(0xC0000001u), "无法生成随机令牌: 0xc0000001");
  EXPECT_EQ(token_failure_text(0x8u), "无法生成随机令牌: 0x00000008");
}

TEST(OpenUrl, OnlyWebMailAndPhoneLinks) {
  for (const char* good : {"https://example.com/a?b=c", "HTTP://example.com", "mailto:someone@example.com",
                           "tel:+861234567", "https://例子.测试/路径"}) {
    EXPECT_TRUE(check_open_url(good)) << good;
  }
  for (const char* bad :
       {"", "javascript:alert(1)", "file:///C:/Windows/System32/calc.exe", "C:\\Windows\\notepad.exe",
        "ms-settings:", "https://", "http:///x", "https://example.com/a b", "https://example.com\t",
        "https://example.com/\r\nX: y", "mailto:", "tel:", " https://example.com", "https://example.com/\x7f"}) {
    EXPECT_FALSE(check_open_url(bad)) << bad;
  }
}

TEST(RevealItem, OnlyExistingAbsolutePaths) {
  test_support::ScratchFolder scratch(L"reveal");
  auto file = scratch.path() / L"报告.txt";
  { std::ofstream(file) << "x"; }
  std::string utf8 = platform::to_utf8(file.wstring());
  EXPECT_TRUE(check_reveal_path(utf8));
  EXPECT_TRUE(check_reveal_path("\\\\?\\" + utf8));
  EXPECT_TRUE(check_reveal_path("C:\\Windows"));
  for (std::string bad : {std::string(""), std::string("Windows"), std::string("C:Windows"), std::string("\\Windows"),
                          utf8 + ".missing", std::string("C:\\Windows\nC:\\"), std::string("\\\\.\\C:")}) {
    EXPECT_FALSE(check_reveal_path(bad)) << bad;
  }
}

// The item goes to the shell's own call as it was checked, never into an
// Explorer command line.
TEST(RevealItem, TheShellSelectsTheItem) {
  test_support::FakeFacts facts;
  SystemAppFacility app(facts);
  const std::filesystem::path items[] = {L"\\\\?\\C:\\my dir\\报告, 'final'.txt", L"C:\\Windows"};
  for (const auto& item : items) ASSERT_TRUE(app.reveal_item(item));
  EXPECT_TRUE(facts.starts.empty());
  EXPECT_EQ(facts.shown, (std::vector<std::filesystem::path>(std::begin(items), std::end(items))));
  facts.show_outcome = err("no shell (os error 2)");
  auto failed = app.reveal_item(L"C:\\Windows");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "无法在资源管理器中显示此项目: no shell (os error 2)");
}

}  // namespace
}  // namespace marsolin::shell
