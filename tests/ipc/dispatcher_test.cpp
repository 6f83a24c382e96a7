// The dispatcher's own rules, on a small table of recording bodies.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "call.h"
#include "commands/arg_records.h"

namespace marsolin::ipc {
namespace {

using testing::call;
using testing::error_of;

struct Seen {
  std::optional<std::uint64_t> top_n;
  std::optional<std::string> drive;
  std::thread::id thread;
  bool app_given = false;
};

class RecordingApp final : public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override { last = std::string(event) + payload.dump(); }
  std::string last;
};

CommandTable make_table(Seen& seen) {
  std::vector<CommandEntry> e;
  e.push_back(sync_command(
      "sync_scan_x",
      [&seen](std::optional<std::uint64_t> top, std::optional<std::string> drive) {
        seen.top_n = top;
        seen.drive = drive;
        seen.thread = std::this_thread::get_id();
        return Json{{"top", top ? Json(*top) : Json()}};
      },
      opt<std::uint64_t>("topN"), opt<std::string>("driveLetter")));
  e.push_back(async_command(
      "async_scan_x",
      [&seen](AppHandle& app, std::uint8_t mode) -> Result<std::string> {
        seen.thread = std::this_thread::get_id();
        seen.app_given = true;
        app.emit("x:progress", Json{{"mode", mode}});
        if (mode == 7) return err("扫描失败: 盘符无效");
        return std::string("mode ") + std::to_string(mode);
      },
      arg<std::uint8_t>("mode")));
  e.push_back(sync_command("sync_void_x", []() -> Result<void> { return ok(); }));
  e.push_back(sync_command("sync_throw_x", []() -> int { throw std::runtime_error("boom"); }));
  e.push_back(sync_command(
      "sync_kinds_x",
      [](std::uint32_t pid, bool flag, std::vector<std::string> list) {
        return Json{{"pid", pid}, {"flag", flag}, {"n", list.size()}};
      },
      arg<std::uint32_t>("pid"), arg<bool>("flag"), arg<std::vector<std::string>>("list")));
  e.push_back(async_command(
      "async_opt_record_x",
      [](std::optional<ScanRequest> r) { return r ? Json(r->categories.has_value()) : Json("none"); },
      opt<ScanRequest>("request")));
  return CommandTable(std::move(e));
}

TEST(Dispatcher, OptionalNullAndAbsentAreTheSame) {
  Seen seen;
  auto table = make_table(seen);
  for (Json args : {Json::object(), Json{{"topN", nullptr}, {"driveLetter", nullptr}}, Json(nullptr), Json::array()}) {
    seen = {};
    seen.top_n = 99;
    auto a = call(table, "sync_scan_x", args);
    ASSERT_TRUE(a.reply && a.reply->ok) << args.dump();
    EXPECT_FALSE(seen.top_n.has_value()) << args.dump();
    EXPECT_FALSE(seen.drive.has_value()) << args.dump();
  }
  auto given = call(table, "sync_scan_x", Json{{"topN", 5}, {"driveLetter", "D"}, {"unused", {1, 2}}});
  ASSERT_TRUE(given.reply && given.reply->ok);
  EXPECT_EQ(seen.top_n, 5u);
  EXPECT_EQ(seen.drive, "D");
  EXPECT_EQ(given.reply->value, (Json{{"top", 5}}));
}

TEST(Dispatcher, SyncRunsOnTheCallerAsyncOnAWorker) {
  Seen seen;
  auto table = make_table(seen);
  ASSERT_TRUE(call(table, "sync_scan_x").reply);
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  auto a = call(table, "async_scan_x", Json{{"mode", 3}});
  ASSERT_TRUE(a.reply && a.reply->ok);
  EXPECT_EQ(a.reply->value, "mode 3");
  EXPECT_NE(seen.thread, std::this_thread::get_id());
  EXPECT_TRUE(seen.app_given);
}

TEST(Dispatcher, AsyncArgumentsAreReadInTheTask) {
  Seen seen;
  auto table = make_table(seen);
  auto a = call(table, "async_scan_x", Json{{"mode", 300}});
  ASSERT_TRUE(a.dispatched);
  EXPECT_EQ(error_of(a), "invalid args `mode` for command `async_scan_x`: invalid value: integer `300`, expected u8");
  EXPECT_FALSE(seen.app_given);
  EXPECT_EQ(a.answers, 1);
}

TEST(Dispatcher, BodyOutcomesBecomeAnswers) {
  Seen seen;
  auto table = make_table(seen);
  EXPECT_EQ(error_of(call(table, "async_scan_x", Json{{"mode", 7}})), "扫描失败: 盘符无效");
  auto v = call(table, "sync_void_x");
  ASSERT_TRUE(v.reply && v.reply->ok);
  EXPECT_TRUE(v.reply->value.is_null());
  auto t = call(table, "sync_throw_x");
  ASSERT_TRUE(t.reply);
  EXPECT_FALSE(t.reply->ok);
  EXPECT_EQ(t.answers, 1);
}

TEST(Dispatcher, UnsignedAndOtherKindRanges) {
  Seen seen;
  auto table = make_table(seen);
  struct Case {
    Json args;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {Json{{"pid", 0}, {"flag", false}, {"list", Json::array()}}, nullptr},
      {Json{{"pid", 4294967295ull}, {"flag", true}, {"list", {"a"}}}, nullptr},
      {Json{{"pid", 4294967296ull}, {"flag", true}, {"list", {"a"}}},
       "invalid args `pid` for command `sync_kinds_x`: invalid value: integer `4294967296`, expected u32"},
      {Json{{"pid", 2.0}, {"flag", true}, {"list", {"a"}}},
       "invalid args `pid` for command `sync_kinds_x`: invalid type: floating point `2.0`, expected u32"},
      {Json{{"pid", 1}, {"flag", "true"}, {"list", {"a"}}},
       "invalid args `flag` for command `sync_kinds_x`: invalid type: string \"true\", expected a boolean"},
      {Json{{"pid", 1}, {"flag", true}, {"list", "a"}},
       "invalid args `list` for command `sync_kinds_x`: invalid type: string \"a\", expected a sequence"},
      {Json{{"pid", 1}, {"flag", true}, {"list", {"a", nullptr}}},
       "invalid args `list` for command `sync_kinds_x`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto a = call(table, "sync_kinds_x", c.args);
    ASSERT_TRUE(a.reply) << c.args.dump();
    if (c.error) {
      EXPECT_EQ(error_of(a), c.error) << c.args.dump();
    } else {
      EXPECT_TRUE(a.reply->ok) << c.args.dump() << " " << a.reply->value.dump();
    }
  }
}

TEST(Dispatcher, OptionalRecordAndTheOneElementArrayForm) {
  Seen seen;
  auto table = make_table(seen);
  EXPECT_EQ(call(table, "async_opt_record_x").reply->value, "none");
  EXPECT_EQ(call(table, "async_opt_record_x", Json{{"request", nullptr}}).reply->value, "none");
  EXPECT_EQ(call(table, "async_opt_record_x", Json{{"request", Json::object()}}).reply->value, false);
  EXPECT_EQ(call(table, "async_opt_record_x", Json{{"request", {{"categories", {"回收站"}}}}}).reply->value, true);
  EXPECT_EQ(call(table, "async_opt_record_x", Json{{"request", Json::array({Json::array({"回收站"})})}}).reply->value,
            true);
}

TEST(Dispatcher, ConcurrentAsyncCallsAreEachAnsweredOnce) {
  Seen seen;
  auto table = make_table(seen);
  std::vector<std::thread> callers;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] {
      auto a = call(table, "async_opt_record_x", Json{{"request", {{"categories", nullptr}}}});
      if (a.reply && a.reply->ok && a.answers == 1) ++good;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(good.load(), 8);
}

}  // namespace
}  // namespace marsolin::ipc
