// A folder move and its restore through the real bridge and command table,
// each held at its first step: the other calls are answered while it runs,
// its own answer still comes once it is let go, and the data directory that
// keeps its records is neither changed nor cleared meanwhile.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/http.h"

#include "commands/migration.h"
#include "ipc/app_handle.h"
#include "migration/link_double.h"
#include "platform/files.h"
#include "platform/text.h"
#include "shell/app_facility.h"
#include "shell/bridge_server.h"
#include "shell/event_hub.h"
#include "shell/main_loop.h"
#include "shell/window.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "support/services_app.h"

namespace marsolin::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using marsolin::testing::write_text;

const std::string k_token(64, 'm');

std::string text(const fs::path& p) { return platform::to_utf8(p.native()); }

class NoApp final : public AppFacility {
 public:
  Result<void> open_url(const std::string&) override { return ok(); }
  Result<void> reveal_item(const fs::path&) override { return ok(); }
  Result<void> start_new_copy() override { return ok(); }
};

// What happened, in order, whichever thread it happened on.
class Timeline {
 public:
  void add(std::string what) {
    {
      std::lock_guard hold(lock_);
      events_.push_back(std::move(what));
    }
    changed_.notify_all();
  }
  // False when it never happened (a call that never got there).
  bool wait_for(const std::string& what) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, 120s,
                             [&] { return std::find(events_.begin(), events_.end(), what) != events_.end(); });
  }
  std::vector<std::string> events() {
    std::lock_guard hold(lock_);
    return events_;
  }
  void clear() {
    std::lock_guard hold(lock_);
    events_.clear();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Once armed, the next step of a move or restore waits there until the test
// lets it go. A build that answers nothing else meanwhile would never let it
// go: the wait then gives up, so such a build fails on the order of events
// instead of hanging.
class StepGate {
 public:
  explicit StepGate(Timeline& timeline) : timeline_(timeline) {}
  void arm() {
    std::lock_guard hold(lock_);
    armed_ = true;
    released_ = false;
  }
  void release() {
    {
      std::lock_guard hold(lock_);
      released_ = true;
    }
    wake_.notify_all();
  }
  void at_step() {
    std::unique_lock hold(lock_);
    if (!armed_) return;
    armed_ = false;
    timeline_.add("held");
    if (!wake_.wait_for(hold, 30s, [&] { return released_; })) timeline_.add("gave up waiting");
  }

 private:
  Timeline& timeline_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool released_ = false;
};

class MoveCalls : public ::testing::Test {
 protected:
  MoveCalls()
      : window_([this](std::string_view e, const Json& p) { events_.publish(e, p); }, [this] { loop_.quit(0); }),
        handle_(make_handle()),
        server_(BridgeParts{loop_,
                            events_,
                            window_,
                            app_,
                            handle_,
                            [](ipc::Invocation&& call) { return ipc::command_dispatcher(std::move(call)); },
                            {}}) {}

  void SetUp() override {
    port_ = server_.bind_any();
    ASSERT_GT(port_, 0);
    server_.start(k_token);
    main_ = std::thread([this] { loop_.run(); });
  }

  void TearDown() override {
    loop_.quit(0);
    main_.join();
    server_.stop();
  }

  std::shared_ptr<ipc::AppHandle> make_handle() {
    auto services = test_support::services_with(facts_);
    services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture_.data(), [](data_dir::DataDirectory*) {});
    services.links = links_;
    services.move_steps = [this](std::string_view, const fs::path&) { gate_.at_step(); };
    return std::make_shared<test_support::ServicesApp>(std::move(services));
  }

  // The whole reply, {"ok": …} or {"err": …}.
  Json post(const std::string& command, const Json& body) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(180, 0);
    auto res = c.Post("/ipc/" + command, {{"X-Marsolin-Token", k_token}}, body.dump(), "application/json");
    if (!res || res->status != 200) return Json{{"err", "<no answer to " + command + ">"}};
    return Json::parse(res->body);
  }
  Json ok_of(const std::string& command, const Json& body) {
    auto reply = post(command, body);
    EXPECT_TRUE(reply.contains("ok")) << command << ": " << reply.dump();
    return reply.contains("ok") ? reply["ok"] : Json();
  }
  std::string err_of(const std::string& command, const Json& body) {
    auto reply = post(command, body);
    return reply.contains("err") && reply["err"].is_string() ? reply["err"].get<std::string>() : reply.dump();
  }

  // A call sent on a thread of its own and held at its first step until let
  // go; the timeline hears "<command> answered" when its reply comes.
  class HeldCall {
   public:
    HeldCall(MoveCalls& test, std::string command, Json body) : test_(test), command_(std::move(command)) {
      test_.gate_.arm();
      thread_ = std::thread([this, body = std::move(body)] {
        reply_ = test_.post(command_, body);
        test_.timeline_.add(command_ + " answered");
      });
    }
    ~HeldCall() {
      test_.gate_.release();
      if (thread_.joinable()) thread_.join();
    }
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;
    // Lets the work go on and answers its reply.
    Json let_go() {
      test_.timeline_.add("let go");
      test_.gate_.release();
      thread_.join();
      return reply_;
    }

   private:
    MoveCalls& test_;
    std::string command_;
    std::thread thread_;
    Json reply_;
  };

  // The command, held at its first step while format_size is sent: the
  // format_size answer must come before the held work is let go, and the
  // held call's own answer after.
  Json answered_around(const std::string& command, Json body) {
    timeline_.clear();
    HeldCall held(*this, command, std::move(body));
    EXPECT_TRUE(timeline_.wait_for("held")) << command << " never reached its first step";
    EXPECT_EQ(ok_of("format_size", {{"bytes", 1536}}), "1.50 KB");
    timeline_.add("format_size answered");
    Json reply = held.let_go();
    EXPECT_EQ(timeline_.events(),
              (std::vector<std::string>{"held", "format_size answered", "let go", command + " answered"}));
    return reply;
  }

  // A folder the plan offers, holding two files.
  void offer(const fs::path& source) {
    write_text(source / L"a.txt", "alpha");
    write_text(source / L"子目录" / L"b.txt", std::string(70000, 'b'));
    ok_of("add_custom_folder", {{"path", text(source)}});
  }

  marsolin::testing::FixtureDir dir_{"move-calls"};
  marsolin::testing::AppFixture fixture_{marsolin::testing::Distribution::portable_manifest, "move-calls-app"};
  test_support::FakeFacts facts_;
  std::shared_ptr<migration::testing::LinkDouble> links_ = std::make_shared<migration::testing::LinkDouble>();
  Timeline timeline_;
  StepGate gate_{timeline_};
  MainLoop loop_;
  EventHub events_;
  VirtualWindow window_;
  NoApp app_;
  std::shared_ptr<ipc::AppHandle> handle_;
  BridgeServer server_;
  int port_ = 0;
  std::thread main_;
};

TEST_F(MoveCalls, AnotherCallIsAnsweredWhileAMoveOrARestoreRuns) {
  const fs::path source = dir_ / L"Tool", target = dir_ / L"other drive" / L"Tool";
  offer(source);

  Json moved = answered_around("migrate_directory", {{"source", text(source)}, {"target", text(target)}});
  ASSERT_TRUE(moved.contains("ok")) << moved.dump();
  EXPECT_EQ(moved["ok"], (Json{{"moved_bytes", 70005}, {"target", text(target)}, {"junction_created", true}}));
  EXPECT_TRUE(platform::is_link_path(source));

  const Json records = ok_of("list_migration_records", Json::object());
  ASSERT_EQ(records.size(), 1u);
  Json restored = answered_around("restore_migration", {{"id", records[0]["id"]}});
  ASSERT_TRUE(restored.contains("ok")) << restored.dump();
  EXPECT_EQ(restored["ok"], (Json{{"restored_bytes", 70005}, {"cleanup_warning", nullptr}}));
  EXPECT_FALSE(platform::is_link_path(source));
  EXPECT_EQ(marsolin::testing::read_text(source / L"a.txt"), "alpha");
  EXPECT_TRUE(ok_of("list_migration_records", Json::object()).empty());
}

// While a move holds its data directory, a second move, a change of the data
// directory and a clear of local data are refused and change nothing; the
// records can be read, and the one in hand cannot be forgotten. Once the move
// has ended, the change goes through and carries its record.
TEST_F(MoveCalls, TheDataDirectoryIsNeitherChangedNorClearedWhileAMoveRuns) {
  const fs::path source = dir_ / L"Tool", target = dir_ / L"other drive" / L"Tool";
  const fs::path second = dir_ / L"Second", new_data = dir_ / L"新数据";
  offer(source);
  offer(second);
  const fs::path data = fixture_.data().current();
  write_text(data / L"logs" / L"cleanup.json", "a log the clear would take");
  const std::string data_text = ok_of("get_data_directory", Json::object()).get<std::string>();

  Json moved;
  {
    HeldCall held(*this, "migrate_directory", {{"source", text(source)}, {"target", text(target)}});
    ASSERT_TRUE(timeline_.wait_for("held"));

    EXPECT_EQ(err_of("migrate_directory", {{"source", text(second)}, {"target", text(dir_ / L"other drive" / L"S")}}),
              "另一个窗口正在迁移或恢复文件夹，请等它完成后再试");
    EXPECT_FALSE(platform::path_exists(dir_ / L"other drive" / L"S"));

    EXPECT_EQ(err_of("set_data_directory", {{"path", text(new_data)}}),
              "正在迁移或恢复文件夹，完成之前不能更改数据目录，请等它完成后再试");
    EXPECT_EQ(ok_of("get_data_directory", Json::object()), data_text);
    EXPECT_FALSE(platform::path_exists(new_data));

    const std::string no_clear = "正在迁移或恢复文件夹，完成之前不能清理本地数据，请等它完成后再试";
    EXPECT_EQ(err_of("clear_local_data", Json::object()), no_clear);
    EXPECT_EQ(err_of("clear_selected_local_data", {{"itemIds", {"logs"}}}), no_clear);
    EXPECT_TRUE(platform::path_exists(data / L"logs" / L"cleanup.json"));

    const Json records = ok_of("list_migration_records", Json::object());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["phase"], "moving");
    EXPECT_NE(err_of("forget_migration_record", {{"id", records[0]["id"]}}).find("不能删除"), std::string::npos);
    moved = held.let_go();
  }
  ASSERT_TRUE(moved.contains("ok")) << moved.dump();

  EXPECT_TRUE(ok_of("set_data_directory", {{"path", text(new_data)}}).is_string());
  const Json records = ok_of("list_migration_records", Json::object());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["source"], text(source));
  EXPECT_FALSE(records[0].contains("phase"));
  EXPECT_TRUE(ok_of("clear_selected_local_data", {{"itemIds", {"logs"}}}).is_object());
}

// The program's end, once its window has closed, waits for a move still
// running: cut short, it would stay half-done until the next start. The
// move is let go only once the end has begun to wait, and must be over
// (its junction made) when the wait returns.
TEST_F(MoveCalls, TheProgramsEndWaitsForAMoveStillRunning) {
  const fs::path source = dir_ / L"Tool", target = dir_ / L"other drive" / L"Tool";
  offer(source);
  Json moved;
  std::atomic<bool> linked_at_the_end{false};
  {
    HeldCall held(*this, "migrate_directory", {{"source", text(source)}, {"target", text(target)}});
    ASSERT_TRUE(timeline_.wait_for("held"));
    std::thread ending([&] {
      timeline_.add("the end waits");
      commands::wait_for_folder_moves();
      linked_at_the_end = platform::is_link_path(source);
      timeline_.add("the program may end");
    });
    EXPECT_TRUE(timeline_.wait_for("the end waits"));
    moved = held.let_go();
    ending.join();
  }
  EXPECT_TRUE(linked_at_the_end) << "the wait returned before the move was over";
  const auto events = timeline_.events();
  auto at = [&](const char* what) { return std::find(events.begin(), events.end(), what) - events.begin(); };
  EXPECT_LT(at("let go"), at("the program may end"));
  EXPECT_LT(at("the program may end"), static_cast<std::ptrdiff_t>(events.size()));
  ASSERT_TRUE(moved.contains("ok")) << moved.dump();
}

}  // namespace
}  // namespace marsolin::shell
