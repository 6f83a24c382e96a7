// The real table: names, modes and the argument checks that happen before
// any body runs (so they hold whether a feature is built or not).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "call.h"

namespace marsolin::ipc {
namespace {

using testing::call;
using testing::error_of;

struct ListedCommand {
  std::string name;
  Mode mode = Mode::sync;
  std::vector<std::pair<std::string, bool>> args;  // key, optional
};

// commands.txt: the list the table must match, written apart from it.
std::vector<ListedCommand> listed_commands() {
  static const char* const text =
#include "commands_fixture.inc"
      ;
  std::vector<ListedCommand> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    ListedCommand c;
    std::string mode, key;
    words >> c.name >> mode;
    EXPECT_TRUE(mode == "sync" || mode == "async") << line;
    c.mode = mode == "sync" ? Mode::sync : Mode::async;
    while (words >> key) {
      bool optional = key.ends_with('?');
      if (optional) key.pop_back();
      c.args.emplace_back(key, optional);
    }
    out.push_back(std::move(c));
  }
  return out;
}

TEST(CommandTable, MatchesTheListedCommands) {
  const auto listed = listed_commands();
  const auto& table = command_table();
  std::set<std::string_view> in_table;
  for (const auto& e : table.entries()) {
    EXPECT_TRUE(in_table.insert(e.name).second) << "duplicate " << e.name;
    EXPECT_EQ(table.find(e.name), &e);
  }
  std::set<std::string> in_list;
  int sync = 0;
  for (const auto& c : listed) {
    EXPECT_TRUE(in_list.insert(c.name).second) << "listed twice: " << c.name;
    sync += c.mode == Mode::sync;
    const auto* e = table.find(c.name);
    if (!e) {
      ADD_FAILURE() << "not in the table: " << c.name;
      continue;
    }
    EXPECT_EQ(e->mode, c.mode) << c.name;
    std::vector<std::pair<std::string, bool>> declared;
    for (const auto& a : e->args) declared.emplace_back(std::string(a.key), a.optional);
    EXPECT_EQ(declared, c.args) << c.name;
  }
  for (auto name : in_table) EXPECT_TRUE(in_list.contains(std::string(name))) << "not listed: " << name;
  // The list itself: 124 commands, 58 of them on the main thread.
  EXPECT_EQ(listed.size(), 124u);
  EXPECT_EQ(sync, 58);
}

TEST(CommandTable, NamesMatchExactly) {
  const char* not_commands[] = {
      "Get_disk_info", "get_disk_info ", " get_disk_info", "GET_DISK_INFO", "get_disk_inf", "", "format_size2"};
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
      {"record_cleanup_action",
       Json{{"entries", {{{"category", "c"}, {"path", "p"}, {"size", -5}, {"success", true}}}}},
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
