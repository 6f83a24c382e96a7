// The shell-icon and context-menu command layers over worker doubles, the
// operation log, and what the commands answer before their workers exist.
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "core/string_bounds.h"
#include "ipc/dispatcher.h"
#include "platform/files.h"
#include "platform/text.h"
#include "scanner/registry/shell_icon_log.h"
#include "scanner/registry/shell_workers.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/services_app.h"

namespace marsolin::registry {
namespace {

using ipc::testing::call;
using ipc::testing::error_of;

enum class Behaviour { answer, refuse, throw_ };

// Answers as told and records what each worker received.
class DoubleWorkers final : public ShellCleanupWorkers {
 public:
  Behaviour behaviour = Behaviour::answer;
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<ShellIconTarget> targets;
  std::vector<ContextMenuDeleteRequest> requests;
  std::filesystem::path backup_folder;

  Result<ShellIconOperationResult> operation(const std::string& name, const ShellIconTarget& t) {
    {
      std::lock_guard guard(lock);
      calls.push_back(name);
      targets.push_back(t);
    }
    if (behaviour == Behaviour::throw_) throw std::runtime_error("worker broke");
    if (behaviour == Behaviour::refuse) return err("拒绝: " + name);
    return ShellIconOperationResult{true, "done " + name, "C:\\backups\\" + name + ".json", true};
  }
  Result<std::vector<ShellIconEntry>> scan_shell_icon_entries() override {
    if (behaviour == Behaviour::throw_) throw std::runtime_error("scan broke");
    ShellIconEntry e;
    e.clsid = "{00000000-0000-0000-0000-000000000001}";
    e.name = "网盘";
    e.reg_path = "HKCU\\x";
    e.hive = "HKCU";
    e.registry_view = "default";
    e.risk_level = "safe";
    e.risk_reason = "r";
    return std::vector<ShellIconEntry>{e};
  }
  Result<ShellIconOperationResult> remove_shell_icon_entry(const ShellIconTarget& t, std::uint8_t mode) override {
    if (behaviour == Behaviour::answer && mode != 1 && mode != 2) {
      std::lock_guard guard(lock);
      calls.push_back("remove");
      return err("不支持的清理模式");
    }
    return operation("remove", t);
  }
  Result<ShellIconOperationResult> unlock_shell_icon_entry(const ShellIconTarget& t) override {
    return operation("unlock", t);
  }
  Result<ShellIconOperationResult> restore_shell_icon_entry(const ShellIconTarget& t) override {
    return operation("restore", t);
  }
  Result<ContextMenuScanResult> scan_context_menu_entries() override {
    if (behaviour == Behaviour::throw_) throw std::runtime_error("scan broke");
    ContextMenuEntry e;
    e.id = "HKCU:x";
    e.exe_status = "missing";
    return ContextMenuScanResult{{e}, 1, 7};
  }
  Result<ContextMenuDeleteResult> delete_context_menu_entry(const std::vector<ContextMenuDeleteRequest>& r,
                                                            const ContextMenuBackupPlaces& places) override {
    if (behaviour == Behaviour::throw_) throw std::runtime_error("delete broke");
    requests = r;
    backup_folder = places.folder;
    ContextMenuDeleteResult result;
    for (const auto& one : r) {
      bool good = one.reg_root == "HKCU";
      result.details.push_back(
          {one.id, good, good ? std::nullopt : std::optional<std::string>("不支持的注册表根: " + one.reg_root)});
      good ? ++result.deleted_count : ++result.failed_count;
    }
    return result;
  }
};

class ShellCommands : public ::testing::Test {
 protected:
  ShellCommands() : fixture_(testing::Distribution::portable_manifest, "shell-commands") {
    workers_ = std::make_shared<DoubleWorkers>();
    auto services = test_support::services_with(facts_);
    services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture_.data(), [](data_dir::DataDirectory*) {});
    services.shell_workers = workers_;
    app_ = std::make_shared<test_support::ServicesApp>(std::move(services));
  }
  std::filesystem::path log_file() { return shell_icon_log_path(fixture_.data().current()); }
  std::vector<Json> log_lines() {
    std::vector<Json> out;
    auto text = platform::read_file(log_file());
    if (!text) return out;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  ipc::testing::Answer send(const std::string& name, Json args) {
    return call(ipc::command_table(), name, std::move(args), app_);
  }

  testing::AppFixture fixture_;
  test_support::FakeFacts facts_;
  std::shared_ptr<DoubleWorkers> workers_;
  std::shared_ptr<ipc::AppHandle> app_;
};

const Json k_target = {
    {"clsid", "{abcdef01-2345-6789-abcd-ef0123456789}"}, {"hive", "HKCU"}, {"registryView", "default"}};

TEST_F(ShellCommands, RemoveLogsEveryAnswerUnderItsOperationName) {
  for (int mode : {0, 3}) {
    EXPECT_EQ(error_of(send("remove_shell_icon", {{"target", k_target}, {"mode", mode}})), "不支持的清理模式");
  }
  auto removed = send("remove_shell_icon", {{"target", k_target}, {"mode", 2}});
  ASSERT_TRUE(removed.reply && removed.reply->ok) << error_of(removed);
  EXPECT_EQ(
      removed.reply->value.dump(),
      R"({"success":true,"message":"done remove","backupPath":"C:\\backups\\remove.json","needsExplorerRefresh":true})");
  workers_->behaviour = Behaviour::refuse;
  EXPECT_EQ(error_of(send("unlock_shell_icon", {{"target", k_target}})), "拒绝: unlock");
  workers_->behaviour = Behaviour::answer;
  ASSERT_TRUE(send("restore_shell_icon", {{"target", k_target}}).reply->ok);

  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 5u);
  struct Expect {
    const char* operation;
    bool success;
    const char* message;
  };
  const Expect expected[] = {{"删除", false, "不支持的清理模式"},
                             {"删除", false, "不支持的清理模式"},
                             {"彻底删除", true, "done remove"},
                             {"解除防复活", false, "拒绝: unlock"},
                             {"恢复节点", true, "done restore"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    std::vector<std::string> keys;
    for (auto it = line.begin(); it != line.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "operation", "target", "success", "message", "backupPath"}));
    EXPECT_EQ(line["operation"], expected[i].operation);
    EXPECT_EQ(line["success"], expected[i].success);
    EXPECT_EQ(line["message"], expected[i].message);
    EXPECT_EQ(line["backupPath"].is_null(), !expected[i].success);
    // The target as received: its own spelling, the kind written out.
    EXPECT_EQ(line["target"].dump(),
              R"({"clsid":"{abcdef01-2345-6789-abcd-ef0123456789}","hive":"HKCU","registryView":"default",)"
              R"("entryKind":"myComputer"})");
    auto stamp = line["timestamp"].get<std::string>();
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_TRUE(stamp.ends_with("Z") || stamp[stamp.size() - 6] == '+' || stamp[stamp.size() - 6] == '-') << stamp;
  }
}

TEST_F(ShellCommands, BadModesAndThrowsLeaveNoRecord) {
  for (Json mode : {Json(2.0), Json(-1), Json(256), Json("2"), Json(nullptr)}) {
    auto answer = send("remove_shell_icon", {{"target", k_target}, {"mode", mode}});
    EXPECT_TRUE(error_of(answer).starts_with("invalid args `mode` for command `remove_shell_icon`"))
        << error_of(answer);
  }
  EXPECT_TRUE(error_of(send("remove_shell_icon", {{"target", k_target}})).find("mode") != std::string::npos);
  EXPECT_TRUE(workers_->calls.empty());

  workers_->behaviour = Behaviour::throw_;
  EXPECT_TRUE(
      error_of(send("remove_shell_icon", {{"target", k_target}, {"mode", 1}})).starts_with("虚拟磁盘处理任务失败: "));
  EXPECT_TRUE(error_of(send("unlock_shell_icon", {{"target", k_target}})).starts_with("解锁虚拟磁盘任务失败: "));
  EXPECT_TRUE(error_of(send("restore_shell_icon", {{"target", k_target}})).starts_with("恢复虚拟磁盘任务失败: "));
  EXPECT_TRUE(error_of(send("scan_shell_icons", Json::object())).starts_with("虚拟磁盘扫描任务失败: "));
  EXPECT_TRUE(error_of(send("scan_context_menu", Json::object())).starts_with("扫描任务执行失败: "));
  EXPECT_TRUE(
      error_of(send("delete_context_menu_entries", {{"entries", Json::array()}})).starts_with("删除任务执行失败: "));
  EXPECT_EQ(workers_->calls.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(log_file()));
}

TEST_F(ShellCommands, TargetsInAllTheirForms) {
  struct Case {
    Json target;
    const char* kind;  // nullptr: an argument error
  };
  const Case cases[] = {
      {k_target, "myComputer"},
      {{"{c}", "HKLM", "64"}, "myComputer"},
      {{"{c}", "HKLM", "64", "navigationPane"}, "navigationPane"},
      {{"{c}", "HKLM", "64", {{"navigationPane", nullptr}}}, "navigationPane"},
      {{{"clsid", "{c}"},
        {"hive", "hkcu"},
        {"registryView", "x"},
        {"entryKind", {{"myComputer", nullptr}}},
        {"other", 1}},
       "myComputer"},
      {{{"clsid", "{c}"}, {"hive", "HKCU"}, {"registryView", "default"}, {"entryKind", "desk"}}, nullptr},
      {{{"clsid", "{c}"}, {"hive", "HKCU"}, {"registryView", "default"}, {"entryKind", nullptr}}, nullptr},
      {{{"clsid", "{c}"},
        {"hive", "HKCU"},
        {"registryView", "default"},
        {"entryKind", {{"navigationPane", nullptr}, {"myComputer", nullptr}}}},
       nullptr},
      {{{"clsid", "{c}"}, {"hive", "HKCU"}, {"registryView", "default"}, {"entryKind", {{"navigationPane", 1}}}},
       nullptr},
      {{{"clsid", "{c}"}, {"hive", "HKCU"}}, nullptr},
      {{"{c}", "HKLM"}, nullptr},
      {{"{c}", "HKLM", "64", "myComputer", "x"}, nullptr},
      {{"{c}", 1, "64"}, nullptr},
      {"{c}", nullptr},
  };
  for (const auto& c : cases) {
    workers_->targets.clear();
    auto answer = send("unlock_shell_icon", {{"target", c.target}});
    if (!c.kind) {
      EXPECT_TRUE(error_of(answer).starts_with("invalid args `target` for command `unlock_shell_icon`: "))
          << c.target.dump() << " " << error_of(answer);
      EXPECT_TRUE(workers_->targets.empty());
      continue;
    }
    ASSERT_TRUE(answer.reply && answer.reply->ok) << c.target.dump() << " " << error_of(answer);
    ASSERT_EQ(workers_->targets.size(), 1u);
    EXPECT_STREQ(to_text(workers_->targets[0].entry_kind), c.kind) << c.target.dump();
  }
  EXPECT_EQ(log_lines().back()["target"]["hive"], "hkcu");
}

TEST_F(ShellCommands, ContextMenuCommands) {
  auto scanned = send("scan_context_menu", Json::object());
  ASSERT_TRUE(scanned.reply && scanned.reply->ok) << error_of(scanned);
  EXPECT_EQ(scanned.reply->value["invalid_count"], 1);
  EXPECT_EQ(scanned.reply->value["entries"][0]["icon_path"], nullptr);

  Json entries = {{{"id", "a"}, {"reg_root", "HKCU"}, {"reg_subpath", "Software\\Classes\\*\\shell\\x"}, {"more", 1}},
                  {"b", "HKU", "Software\\Classes\\*\\shell\\y"}};
  auto deleted = send("delete_context_menu_entries", {{"entries", entries}});
  ASSERT_TRUE(deleted.reply && deleted.reply->ok) << error_of(deleted);
  EXPECT_EQ(deleted.reply->value.dump(),
            R"({"deleted_count":1,"failed_count":1,"details":[{"id":"a","success":true,"error":null},)"
            R"({"id":"b","success":false,"error":"不支持的注册表根: HKU"}]})");
  ASSERT_EQ(workers_->requests.size(), 2u);
  EXPECT_EQ(workers_->requests[1].reg_subpath, "Software\\Classes\\*\\shell\\y");
  EXPECT_EQ(workers_->backup_folder, fixture_.data().current() / L"reg_backups");

  auto empty = send("delete_context_menu_entries", {{"entries", Json::array()}});
  ASSERT_TRUE(empty.reply && empty.reply->ok);
  EXPECT_EQ(empty.reply->value.dump(), R"({"deleted_count":0,"failed_count":0,"details":[]})");

  workers_->requests.clear();
  const Json good = {{"id", "ok"}, {"reg_root", "HKCU"}, {"reg_subpath", "s"}};
  const Json bad_lists[] = {
      Json::array({good, {{"id", "a"}, {"reg_root", "HKCU"}}}),  // without reg_subpath
      Json::array({good, Json::array({"a", "HKCU"})}),
      Json::array({good, {{"id", "a"}, {"reg_root", "HKCU"}, {"reg_subpath", 5}}}),
      Json("x"),
  };
  for (const auto& bad : bad_lists) {
    auto answer = send("delete_context_menu_entries", {{"entries", bad}});
    EXPECT_TRUE(error_of(answer).starts_with("invalid args `entries` for command `delete_context_menu_entries`"))
        << bad.dump() << error_of(answer);
  }
  EXPECT_TRUE(workers_->requests.empty());

  auto opened = send("open_context_menu_backup_dir", Json::object());
  ASSERT_TRUE(opened.reply && opened.reply->ok) << error_of(opened);
  EXPECT_TRUE(std::filesystem::is_directory(fixture_.data().current() / L"reg_backups"));
  ASSERT_EQ(facts_.starts.size(), 1u);
  EXPECT_NE(facts_.starts[0].command_line.find(L"reg_backups"), std::wstring::npos);
}

TEST_F(ShellCommands, ScanShellIconsPassesTheListOn) {
  auto scanned = send("scan_shell_icons", Json::object());
  ASSERT_TRUE(scanned.reply && scanned.reply->ok) << error_of(scanned);
  EXPECT_EQ(scanned.reply->value.dump(),
            R"([{"entryKind":"myComputer","clsid":"{00000000-0000-0000-0000-000000000001}","name":"网盘",)"
            R"("applicationName":null,"regPath":"HKCU\\x","hive":"HKCU","registryView":"default","sourcePath":null,)"
            R"("riskLevel":"safe","riskReason":"r","isSystemProtected":false,"isLocked":false}])");
}

TEST(ShellCommandsPending, WorkersNotBuiltSaySo) {
  testing::AppFixture fixture(testing::Distribution::portable_manifest, "shell-pending");
  test_support::FakeFacts facts;
  auto services = test_support::services_with(facts);
  services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture.data(), [](data_dir::DataDirectory*) {});
  auto app = std::make_shared<test_support::ServicesApp>(std::move(services));
  const std::pair<const char*, Json> calls[] = {
      {"scan_shell_icons", Json::object()},
      {"remove_shell_icon", {{"target", k_target}, {"mode", 1}}},
      {"unlock_shell_icon", {{"target", k_target}}},
      {"restore_shell_icon", {{"target", k_target}}},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(error_of(call(ipc::command_table(), name, args, app)), std::string("功能尚未实现: ") + name);
  }
}

// Many commands appending at once: every line must stay whole. The run's
// driver reads this file with Python's json afterwards.
TEST(ShellIconLog, ParallelAppendsStayWhole) {
  auto file = std::filesystem::path(L"C:\\marsolin-test\\registry-out\\shell_icons.log");
  std::filesystem::remove(file);
  const int threads = 8, per_thread = 150;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t, file] {
      for (int i = 0; i < per_thread; ++i) {
        // GCC 12 reports a false bound in the inlined copy of a short string here.
        MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
        ShellIconTarget target{"{" + std::to_string(t) + "}", "HKCU", "default", ShellEntryKind::navigation_pane};
        MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
        std::string message(2000 + t * 97 + i, static_cast<char>('a' + t));
        Result<ShellIconOperationResult> outcome =
            i % 2
                ? Result<ShellIconOperationResult>(err(std::string("失败 ").append(message)))
                : Result<ShellIconOperationResult>(ShellIconOperationResult{true, message, "C:\\b\\\"q\".json", true});
        append_shell_icon_log(file, target, i % 3 ? "删除" : "恢复节点", outcome);
      }
    });
  }
  for (auto& w : writers) w.join();
  auto text = platform::read_file(file);
  ASSERT_TRUE(text);
  std::istringstream in(*text);
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    auto record = Json::parse(line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << line.substr(0, 80);
    auto message = record["message"].get<std::string>();
    char c = record["target"]["clsid"].get<std::string>()[1] - '0' + 'a';
    EXPECT_EQ(message.find_first_not_of(c, message.starts_with("失败 ") ? std::string("失败 ").size() : 0),
              std::string::npos);
  }
  EXPECT_EQ(lines, threads * per_thread);
}

}  // namespace
}  // namespace marsolin::registry
