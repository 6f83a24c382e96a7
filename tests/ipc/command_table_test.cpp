// The real table: names, modes and the argument checks that happen before
// any body runs (so they hold whether a feature is built or not).
#include <gtest/gtest.h>

#include <set>

#include "call.h"

namespace marsolin::ipc {
namespace {

using testing::call;
using testing::error_of;

TEST(CommandTable, HasEveryCommandOnceWithItsMode) {
  const auto& table = command_table();
  std::set<std::string_view> names;
  int sync = 0, async = 0;
  for (const auto& e : table.entries()) {
    EXPECT_TRUE(names.insert(e.name).second) << "duplicate " << e.name;
    EXPECT_GE(e.name.size(), 9u) << e.name;
    EXPECT_LE(e.name.size(), 33u) << e.name;
    EXPECT_NE(e.name.size(), 10u) << e.name;
    EXPECT_NE(e.name.size(), 29u) << e.name;
    EXPECT_NE(e.name.size(), 32u) << e.name;
    (e.mode == Mode::sync ? sync : async)++;
    EXPECT_EQ(table.find(e.name), &e);
  }
  EXPECT_EQ(names.size(), 123u);
  EXPECT_EQ(sync, 59);
  EXPECT_EQ(async, 64);
}

TEST(CommandTable, SpotChecksOfModesAndArguments) {
  struct Case {
    const char* name;
    Mode mode;
    std::vector<std::pair<std::string, bool>> args;  // key, optional
  };
  const Case cases[] = {
      {"format_size", Mode::sync, {{"bytes", false}}},
      {"record_cleanup_action", Mode::async, {{"entries", false}, {"maxLogFiles", true}}},
      {"delete_deep_junk_files", Mode::async,
       {{"paths", false}, {"scanId", true}, {"categoryNames", true}, {"excludedPaths", true}}},
      {"scan_hotspot", Mode::async,
       {{"topN", true}, {"fullScan", true}, {"maxDepth", true}, {"sizeThresholdMb", true},
        {"ignoreSystemDirs", true}, {"driveLetter", true}}},
      {"get_deep_junk_category_page", Mode::sync,
       {{"scanId", false}, {"categoryName", false}, {"offset", false}, {"limit", true}}},
      {"migrate_directory", Mode::sync, {{"source", false}, {"target", false}, {"kind", true}}},
      {"run_volume_cache_cleanup", Mode::sync, {{"includeCaution", false}, {"driveLetter", false}}},
      {"relaunch_as_admin", Mode::sync, {}},
      {"plan_migration", Mode::async, {}},
      {"remove_shell_icon", Mode::async, {{"target", false}, {"mode", false}}},
  };
  for (const auto& c : cases) {
    const auto* e = command_table().find(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->mode, c.mode) << c.name;
    ASSERT_EQ(e->args.size(), c.args.size()) << c.name;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(e->args[i].key, c.args[i].first) << c.name;
      EXPECT_EQ(e->args[i].optional, c.args[i].second) << c.name << " " << c.args[i].first;
    }
  }
}

TEST(CommandTable, NamesMatchExactly) {
  const char* not_commands[] = {"Get_disk_info", "get_disk_info ", " get_disk_info", "GET_DISK_INFO",
                                "get_disk_inf", "", "format_size2"};
  for (const char* n : not_commands) {
    EXPECT_FALSE(call(command_table(), n).dispatched) << n;
  }
  EXPECT_EQ(command_not_found("Get_disk_info"), "Command Get_disk_info not found");
}

TEST(CommandTable, ArgumentErrorsComeBeforeAnyWork) {
  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"format_size", Json::object(),
       "invalid args `bytes` for command `format_size`: command format_size missing required key bytes"},
      {"format_size", Json{{"bytes", -1}},
       "invalid args `bytes` for command `format_size`: invalid value: integer `-1`, expected u64"},
      {"format_size", Json{{"bytes", 1.5}},
       "invalid args `bytes` for command `format_size`: invalid type: floating point `1.5`, expected u64"},
      {"format_size", Json{{"bytes", nullptr}},
       "invalid args `bytes` for command `format_size`: invalid type: null, expected u64"},
      {"format_size", Json{{"bytes", "1536"}},
       "invalid args `bytes` for command `format_size`: invalid type: string \"1536\", expected u64"},
      {"run_volume_cache_cleanup", Json{{"driveLetter", "C"}},
       "invalid args `includeCaution` for command `run_volume_cache_cleanup`: command run_volume_cache_cleanup "
       "missing required key includeCaution"},
      {"kill_ad_process", Json{{"pid", 4294967296ull}},
       "invalid args `pid` for command `kill_ad_process`: invalid value: integer `4294967296`, expected u32"},
      {"remove_shell_icon",
       Json{{"target", {{"clsid", "{x}"}, {"hive", "HKCU"}, {"registryView", "default"}}}, {"mode", 256}},
       "invalid args `mode` for command `remove_shell_icon`: invalid value: integer `256`, expected u8"},
      // The first bad argument stops the call: `name` is never looked at.
      {"disable_startup_entry", Json{{"name", 5}, {"kind", "run"}},
       "invalid args `location` for command `disable_startup_entry`: command disable_startup_entry missing "
       "required key location"},
      {"get_deep_junk_category_page", Json{{"scanId", "s"}, {"categoryName", "c"}},
       "invalid args `offset` for command `get_deep_junk_category_page`: command get_deep_junk_category_page "
       "missing required key offset"},
      {"migrate_directory", Json{{"source", "C:\\a"}},
       "invalid args `target` for command `migrate_directory`: command migrate_directory missing required key "
       "target"},
      {"delete_files", Json{{"request", {{"path", Json::array()}}}},
       "invalid args `request` for command `delete_files`: missing field `paths`"},
      {"record_cleanup_action", Json{{"entries", {{{"category", "c"}, {"path", "p"}, {"size", -5}, {"success", true}}}}},
       "invalid args `entries` for command `record_cleanup_action`: invalid value: integer `-5`, expected u64"},
      {"delete_registry_entries", Json{{"entries", {{"a", "b", "c"}}}},
       "invalid args `entries` for command `delete_registry_entries`: invalid length 3, expected struct "
       "RegistryEntry with 4 elements"},
      {"remove_shell_icon",
       Json{{"target", {{"clsid", "{x}"}, {"hive", "HKCU"}, {"registryView", "default"}, {"entryKind", "desk"}}},
            {"mode", 1}},
       "invalid args `target` for command `remove_shell_icon`: unknown variant `desk`, expected `myComputer` or "
       "`navigationPane`"},
      {"scan_junk_files", Json{{"request", {{"categories", {"回收站", 3}}}}},
       "invalid args `request` for command `scan_junk_files`: invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    auto a = call(command_table(), c.name, c.args);
    ASSERT_TRUE(a.dispatched) << c.name;
    ASSERT_TRUE(a.reply.has_value()) << c.name;
    EXPECT_FALSE(a.reply->ok) << c.name;
    EXPECT_EQ(error_of(a), c.error) << c.name;
    EXPECT_EQ(a.answers, 1) << c.name;
  }
}

TEST(CommandTable, FormatSizeAnswers) {
  auto a = call(command_table(), "format_size", Json{{"bytes", 1536}, {"extra", true}});
  ASSERT_TRUE(a.reply);
  ASSERT_TRUE(a.reply->ok) << a.reply->value.dump();
  EXPECT_EQ(a.reply->value, "1.50 KB");
}

}  // namespace
}  // namespace marsolin::ipc
