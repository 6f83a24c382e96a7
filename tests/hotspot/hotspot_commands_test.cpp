// The five commands through the command table: argument defaults and the
// texts that reach the page.
#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "platform/text.h"
#include "scanner/hotspot/hotspot_progress.h"
#include "support/fixture.h"

namespace marsolin {
namespace {

using ipc::testing::call;
using ipc::testing::error_of;

TEST(FolderCommands, AnswerThroughTheTable) {
  const auto& table = ipc::command_table();
  auto cancel = call(table, "cancel_hotspot_scan");
  ASSERT_TRUE(cancel.reply && cancel.reply->ok);
  EXPECT_TRUE(cancel.reply->value.is_null());
  EXPECT_TRUE(scanner::hotspot::hotspot_cancel_flag().load());

  // An unusable drive letter fails the AppData scan too, and leaves the flag alone.
  EXPECT_EQ(error_of(call(table, "scan_hotspot", {{"driveLetter", "1"}})), "无效的磁盘盘符");
  EXPECT_TRUE(scanner::hotspot::hotspot_cancel_flag().load());
  // A whole-drive scan clears a cancel meant for an earlier scan.
  auto drive =
      call(table, "scan_hotspot", {{"fullScan", true}, {"driveLetter", "w"}, {"topN", 0}});  // W: is never mapped
  EXPECT_EQ(error_of(drive).rfind("无法读取 W 盘根目录: ", 0), 0u) << error_of(drive);
  EXPECT_FALSE(scanner::hotspot::hotspot_cancel_flag().load());

  testing::FixtureDir dir("commands");
  testing::write_text(dir / L"Data" / L"a" / L"f.bin", "0123456789");
  std::string data = platform::to_utf8((dir / L"Data").native());
  auto drill = call(table, "scan_path_direct", {{"path", data}});
  ASSERT_TRUE(drill.reply && drill.reply->ok) << error_of(drill);
  const Json& answer = drill.reply->value;
  std::vector<std::string> keys;
  for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"entries", "total_folders_scanned", "scan_duration_ms",
                                            "scanned_total_size", "is_full_scan"}));
  ASSERT_EQ(answer["entries"].size(), 1u);
  std::vector<std::string> folder_keys;
  for (auto it = answer["entries"][0].begin(); it != answer["entries"][0].end(); ++it) folder_keys.push_back(it.key());
  EXPECT_EQ(folder_keys, (std::vector<std::string>{"path", "name", "total_size", "file_count", "last_modified",
                                                   "parent_type", "is_cache", "is_program", "is_safe_to_clean",
                                                   "is_protected", "children", "depth"}));
  EXPECT_EQ(error_of(call(table, "scan_path_direct", {{"path", data + "\\nope"}})), "路径不存在: " + data + "\\nope");

  EXPECT_EQ(error_of(call(table, "cleanup_directory_contents", {{"path", data + "\\nope"}})),
            "目录不存在: " + data + "\\nope");
  auto cleaned = call(table, "cleanup_directory_contents", {{"path", data}});
  ASSERT_TRUE(cleaned.reply && cleaned.reply->ok) << error_of(cleaned);
  EXPECT_EQ(cleaned.reply->value["freed_size"], 10);
  EXPECT_EQ(cleaned.reply->value["deleted_count"], 2);

  auto dups = call(table, "scan_duplicate_files", {{"driveLetter", "g:"}});
  ASSERT_TRUE(dups.reply && dups.reply->ok);
  EXPECT_EQ(dups.reply->value, Json::array());
}

}  // namespace
}  // namespace marsolin
