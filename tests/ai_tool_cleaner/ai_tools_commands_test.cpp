// The three cache commands through the command table, the profile's
// folders set in this process's environment.
#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "ipc/dispatcher.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace marsolin::scanner::ai_tools {
namespace {

using ipc::testing::call;
using ipc::testing::error_of;
using test_support::ScopedVariable;

std::string text(const std::filesystem::path& p) { return platform::to_utf8(p.native()); }

TEST(AiToolCommands, ScanListAndDeleteAnswerThroughTheTable) {
  testing::FixtureDir dir("aitools-cmd");
  ScopedVariable home(L"USERPROFILE", (dir / L"home").native());
  ScopedVariable local(L"LOCALAPPDATA", (dir / L"local").native());
  ScopedVariable roaming(L"APPDATA", (dir / L"roaming").native());
  testing::write_text(dir / L"home\\.claude\\Cache\\a", "12345");
  testing::write_text(dir / L"roaming\\Trae CN\\logs\\b", "1");
  test_support::FakeFacts facts;
  auto app = test_support::app_with(facts);
  const auto& table = ipc::command_table();

  auto scan = call(table, "scan_ai_tool_caches", Json::object(), app);
  ASSERT_TRUE(scan.reply && scan.reply->ok) << error_of(scan);
  const Json& r = scan.reply->value;
  EXPECT_EQ(r["totalSize"], 6);
  EXPECT_EQ(r["totalFiles"], 2);
  ASSERT_EQ(r["groups"].size(), 2u);
  EXPECT_EQ(r["groups"][0]["toolId"], "claude-code");
  EXPECT_EQ(r["groups"][1]["toolName"], "Trae");
  const std::string cache = r["groups"][0]["entries"][0]["path"];
  EXPECT_EQ(cache, text(dir / L"home\\.claude\\Cache"));

  auto list = call(table, "list_ai_cache_files", Json{{"path", cache}}, app);
  ASSERT_TRUE(list.reply && list.reply->ok) << error_of(list);
  Json expected_files = Json::array({Json{{"path", text(dir / L"home\\.claude\\Cache\\a")}, {"size", 5}}});
  EXPECT_EQ(list.reply->value.dump(), (Json{{"files", expected_files}, {"truncated", false}}).dump());
  const std::string outside = text(dir / L"home\\Cache");
  auto refused = call(table, "list_ai_cache_files", Json{{"path", outside}}, app);
  ASSERT_TRUE(refused.reply && !refused.reply->ok);
  EXPECT_EQ(error_of(refused), "不是 AI 工具缓存目录: " + outside);
  auto nul = call(table, "list_ai_cache_files", Json{{"path", cache + std::string(1, '\0')}}, app);
  EXPECT_EQ(error_of(nul), "不是 AI 工具缓存目录: " + cache + std::string(1, '\0'));

  auto none = call(table, "delete_ai_tool_caches", Json{{"paths", Json::array()}}, app);
  ASSERT_TRUE(none.reply && none.reply->ok) << error_of(none);
  EXPECT_EQ(none.reply->value.dump(), R"({"deleted":0,"failed":[]})");
  EXPECT_TRUE(platform::path_exists(dir / L"home\\.claude\\Cache\\a"));

  auto removed = call(table, "delete_ai_tool_caches", Json{{"paths", {cache, outside}}}, app);
  ASSERT_TRUE(removed.reply && removed.reply->ok) << error_of(removed);
  EXPECT_EQ(removed.reply->value["deleted"], 1);
  EXPECT_EQ(removed.reply->value["failed"][0]["reason"], "不在可清理范围内");
  EXPECT_FALSE(platform::path_exists(dir / L"home\\.claude\\Cache"));
}

}  // namespace
}  // namespace marsolin::scanner::ai_tools
