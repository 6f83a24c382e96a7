#include "logger/cleanup_log.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/json.h"
#include "core/strfmt.h"
#include "data_dir/data_dir.h"
#include "platform/command_line.h"
#include "platform/explorer.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "runtime/portable_files.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "../ipc/call.h"

namespace marsolin::logger {
namespace {

namespace fs = std::filesystem;
using runtime::path_text;
using testing::AppFixture;
using testing::Distribution;
using testing::read_text;
using testing::write_text;

ipc::testing::Answer call(AppFixture& f, const std::string& name, Json args = Json::object()) {
  return ipc::testing::call(ipc::command_table(), name, std::move(args), f.app());
}

Json entry(const std::string& path, std::uint64_t size, bool success, Json error = nullptr) {
  Json e = {{"category", "垃圾清理"}, {"path", path}, {"size", size}, {"success", success}};
  if (!error.is_null() || error.is_string()) e["error_message"] = error;
  return e;
}

std::vector<std::string> json_names(const fs::path& folder) {
  std::vector<std::string> names;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (is_history_name(e.utf8_name())) names.push_back(e.utf8_name());
    return platform::WalkStep::skip;
  };
  (void)platform::walk(folder, v);
  return names;
}

// The rotation runs on its own after the answer: wait until it settled.
void wait_for_count(const fs::path& folder, std::size_t count) {
  for (int i = 0; i < 500 && json_names(folder).size() != count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void set_creation_time(const fs::path& file, int minutes_ago) {
  HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{};
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= static_cast<ULONGLONG>(minutes_ago) * 60ull * 10000000ull;
  FILETIME created{t.LowPart, t.HighPart};
  EXPECT_TRUE(::SetFileTime(h, &created, nullptr, nullptr));
  ::CloseHandle(h);
}

const char* k_session =
    R"({"session_start":"2025-01-02 03:04:05","session_end":"2025-01-02 03:04:05","total_files":1,)"
    R"("success_count":1,"failed_count":0,"total_freed_bytes":7,"entries":[{"timestamp":"t","category":"c",)"
    R"("path":"p","size":7,"result":"Success","error_message":null,"extra":1}],"extra":true})";

TEST(HistoryRecords, ParsesOnlyCompleteSessions) {
  std::string good = k_session;
  auto without = [&](const std::string& key) {
    std::string s = good;
    auto at = s.find("\"" + key + "\"");
    auto comma = s.find(',', at);
    return s.erase(at, comma - at + 1);
  };
  struct Case {
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {good, true},
      {" \n" + good + "\n ", true},
      {"\xEF\xBB\xBF" + good, false},
      {good + "x", false},
      {without("failed_count"), false},
      {without("timestamp"), false},
      {std::regex_replace(good, std::regex("\"size\":7"), "\"size\":-7"), false},
      {std::regex_replace(good, std::regex("\"size\":7"), "\"size\":7.5"), false},
      {std::regex_replace(good, std::regex("\"path\":\"p\""), "\"path\":\"p\",\"path\":\"q\""), false},
      {std::regex_replace(good, std::regex("\"c\""), "\"\xC3\x28\""), false},
      {std::regex_replace(good, std::regex("\"error_message\":null"), "\"error_message\":5"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_session(c.text).has_value(), c.parses) << c.text;
}

TEST(HistoryRecords, ExtensionAndKeepCount) {
  const std::pair<const char*, bool> names[] = {{"cleanup_1.json", true}, {"a.b.json", true}, {"..json", true},
                                                {".json", false},         {"x.JSON", false},  {"x.json.bak", false},
                                                {"json", false},          {"x.log", false}};
  for (const auto& [name, history] : names) EXPECT_EQ(is_history_name(name), history) << name;
  EXPECT_EQ(files_to_keep(std::nullopt), 10u);
  EXPECT_EQ(files_to_keep(0), 1u);
  EXPECT_EQ(files_to_keep(250), 100u);
  EXPECT_EQ(files_to_keep(37), 37u);
}

TEST(RecordCleanupAction, WritesOneSessionFile) {
  AppFixture f(Distribution::installed_uninstaller, "log");
  fs::path logs = f.data().current() / L"logs";
  Json entries = Json::array({entry("C:\\a.tmp", 100, true), entry("C:\\b.tmp", 200, true, nullptr),
                              entry("C:\\被占用.tmp", 50, false, "文件被占用")});
  auto a = call(f, "record_cleanup_action", {{"entries", entries}});
  ASSERT_TRUE(a.reply && a.reply->ok) << ipc::testing::error_of(a);
  std::string answer = a.reply->value.get<std::string>();
  ASSERT_TRUE(answer.starts_with("日志已保存: " + path_text(logs) + "\\cleanup_")) << answer;
  EXPECT_TRUE(std::regex_search(answer, std::regex(R"(\\cleanup_\d{8}_\d{6}\.json$)"))) << answer;

  fs::path file = fs::path(platform::to_wide(answer.substr(std::string("日志已保存: ").size())));
  std::string text = read_text(file);
  Json j = Json::parse(text);
  EXPECT_EQ(j["total_files"], 3);
  EXPECT_EQ(j["success_count"], 2);
  EXPECT_EQ(j["failed_count"], 1);
  EXPECT_EQ(j["total_freed_bytes"], 300);
  EXPECT_FALSE(j["entries"][0].contains("error_message"));
  EXPECT_FALSE(j["entries"][1].contains("error_message"));
  EXPECT_EQ(j["entries"][2]["result"], "Failed");
  EXPECT_EQ(j["entries"][2]["size"], 50);
  EXPECT_EQ(j["entries"][2]["error_message"], "文件被占用");
  EXPECT_TRUE(std::regex_match(j["entries"][0]["timestamp"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
  EXPECT_TRUE(std::regex_match(j["session_start"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // Indented two spaces a level, keys in order, UTF-8 as is, no final line end.
  EXPECT_TRUE(text.starts_with("{\n  \"session_start\": \"")) << text;
  EXPECT_NE(text.find("\n  \"entries\": [\n    {\n      \"timestamp\": "), std::string::npos) << text;
  EXPECT_NE(text.find("被占用"), std::string::npos);
  EXPECT_EQ(text.back(), '}');

  auto history = call(f, "get_cleanup_history");
  ASSERT_TRUE(history.reply && history.reply->ok);
  ASSERT_EQ(history.reply->value.size(), 1u);
  Json item = history.reply->value[0];
  EXPECT_EQ(item["filename"], path_text(file.filename()));
  EXPECT_EQ(item.size(), 7u);
  EXPECT_EQ(item.begin().key(), "filename");
  EXPECT_EQ(item["total_freed_bytes"], 300);
}

TEST(RecordCleanupAction, EmptyEntriesWriteNothing) {
  AppFixture f(Distribution::installed_uninstaller, "log");
  auto a = call(f, "record_cleanup_action", {{"entries", Json::array()}, {"maxLogFiles", 3}});
  ASSERT_TRUE(a.reply && a.reply->ok);
  EXPECT_EQ(a.reply->value, "没有需要记录的清理操作");
  EXPECT_FALSE(platform::path_exists(f.data().current() / L"logs"));
  auto bad = call(f, "record_cleanup_action", {{"entries", Json::array({{{"path", "x"}}})}});
  EXPECT_TRUE(ipc::testing::error_of(bad).starts_with("invalid args `entries` for command `record_cleanup_action`"));
}

TEST(RecordCleanupAction, TwoRecordingsInOneSecondKeepBothFiles) {
  AppFixture f(Distribution::installed_uninstaller, "log");
  fs::path logs = f.data().current() / L"logs";
  ASSERT_TRUE(platform::make_dirs(logs));
  std::vector<fs::path> written;
  for (int i = 0; i < 3; ++i) {
    auto path = write_history_file(logs, {{"t", "c", strfmt("p{}", i), 1, "Success", std::nullopt}}, 100);
    ASSERT_TRUE(path) << path.error();
    written.push_back(*path);
  }
  EXPECT_NE(written[0], written[1]);
  EXPECT_NE(written[1], written[2]);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Json::parse(read_text(written[static_cast<std::size_t>(i)]))["entries"][0]["path"], strfmt("p{}", i));
  }
  EXPECT_FALSE(write_history_file(logs, {}, 10));
  EXPECT_EQ(write_history_file(logs, {}, 10).error(), "没有清理记录");
}

TEST(Rotation, KeepsTheNewestByCreationTime) {
  AppFixture f(Distribution::installed_uninstaller, "log");
  fs::path logs = f.data().current() / L"logs";
  // Names that sort against their age: only creation times decide.
  for (int i = 0; i < 11; ++i) {
    fs::path file = logs / platform::to_wide(strfmt("z_{}.json", i));
    write_text(file, "{}");
    set_creation_time(file, 100 - i);  // z_0 oldest
  }
  write_text(logs / L"shell_icons.log", "other subsystem");
  write_text(logs / L"UPPER.JSON", "not history");
  auto a = call(f, "record_cleanup_action", {{"entries", Json::array({entry("x", 1, true)})}, {"maxLogFiles", 10}});
  ASSERT_TRUE(a.reply && a.reply->ok);
  wait_for_count(logs, 10);
  auto names = json_names(logs);
  EXPECT_EQ(names.size(), 10u);
  EXPECT_FALSE(platform::path_exists(logs / L"z_0.json"));
  EXPECT_FALSE(platform::path_exists(logs / L"z_1.json"));
  EXPECT_TRUE(platform::path_exists(logs / L"z_2.json"));
  EXPECT_TRUE(platform::path_exists(logs / L"shell_icons.log"));
  EXPECT_TRUE(platform::path_exists(logs / L"UPPER.JSON"));

  rotate_logs(logs, 0);  // 0 keeps one
  EXPECT_EQ(json_names(logs).size(), 1u);
}

TEST(CleanupHistory, ListsNewestFirstAndSkipsBrokenFiles) {
  AppFixture f(Distribution::installed_uninstaller, "log");
  EXPECT_EQ(get_cleanup_history(f.data().current()).size(), 0u);
  fs::path logs = f.data().current() / L"logs";
  EXPECT_FALSE(platform::path_exists(logs));  // listing never creates it
  auto with_start = [](const std::string& start) {
    return std::regex_replace(std::string(k_session), std::regex("\"session_start\":\"[^\"]*\""),
                              "\"session_start\":\"" + start + "\"");
  };
  write_text(logs / L"a.json", with_start("2025-01-01 00:00:00"));
  write_text(logs / L"b.json", with_start("2025-03-01 00:00:00"));
  write_text(logs / L"c.json", with_start("2025-03-01 00:00:00"));
  write_text(logs / L"broken.json", "{");
  write_text(logs / L"bom.json", "\xEF\xBB\xBF" + with_start("2026-01-01 00:00:00"));
  auto items = get_cleanup_history(f.data().current());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].summary.session_start, "2025-03-01 00:00:00");
  EXPECT_EQ(items[1].summary.session_start, "2025-03-01 00:00:00");
  EXPECT_EQ(items[2].filename, "a.json");
}

TEST(OpenLogsFolder, CreatesTheFolderAndOpensIt) {
  AppFixture f(Distribution::installed_uninstaller, "log");
  test_support::FakeFacts facts;
  fs::path logs = f.data().current() / L"logs";
  ASSERT_TRUE(open_logs_folder(f.data().current(), facts));
  EXPECT_TRUE(platform::is_folder(logs));
  ASSERT_EQ(facts.starts.size(), 1u);
  EXPECT_EQ(facts.starts[0].program, platform::explorer_path());
  EXPECT_EQ(facts.starts[0].command_line,
            platform::build_command_line(platform::explorer_path().native(), {logs.native()}));
  facts.start_outcome = err("no shell (os error 2)");
  auto failed = open_logs_folder(f.data().current(), facts);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "打开文件夹失败: no shell (os error 2)");
  // The command opens the folder of the application's own data directory.
  auto a = call(f, "open_logs_folder");
  EXPECT_TRUE(a.reply && a.reply->ok) << ipc::testing::error_of(a);

  wchar_t windows[MAX_PATH];
  UINT n = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(platform::explorer_path(), fs::path(std::wstring(windows, n)) / L"explorer.exe");
  EXPECT_TRUE(platform::explorer_path().is_absolute());
}

}  // namespace
}  // namespace marsolin::logger
