// Hibernation against a stand-in powercfg that changes a test key and a
// test file as the real one changes the Power key and C:\hiberfil.sys: the
// state by value and file, the switch's events and answers, the wait for
// the file counted through its sleep.
#include "system_slim/hibernation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../commands/recording_app.h"
#include "fake_clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "slim_test_support.h"
#include "support/fake_facts.h"
#include "support/scratch.h"
#include "support/stand_in.h"
#include "system_slim/component_store.h"

namespace marsolin::system_slim {
namespace {

using namespace std::chrono_literals;
using EventLog = marsolin::testing::RecordingApp;
using testing::TestKey;

struct Bench {
  explicit Bench(const std::wstring& name) : key(name), scratch(name), tools(name + L"-tools") {
    facts.elevated = true;
    how.facts = &facts;
    how.tools = &tools.lookup();
    how.clock = &clock;
    how.places = {HKEY_CURRENT_USER, key.path(), L"HibernateEnabled", (scratch / L"hiberfil.sys").wstring()};
    how.sleep = [this](std::chrono::milliseconds pause) {
      EXPECT_EQ(pause, 100ms);
      ++sleeps;
      if (on_sleep) on_sleep(sleeps);
    };
  }
  std::string file() const { return platform::to_utf8(how.places.file); }
  std::string reg() const { return platform::to_utf8(key.reg_path()); }
  void powercfg(const std::string& script) { tools.install(L"powercfg", "record powercfg.jsonl\n" + script); }
  void set_value(std::uint32_t v) { ASSERT_TRUE(key.open().write_dword(L"HibernateEnabled", v)); }
  bool has_file() const { return platform::stat_entry(how.places.file).has_value(); }
  // [phase, message, percent, status] of every event, after checking each one's item and name.
  std::vector<std::tuple<std::string, std::string, int, std::string>> events() {
    std::vector<std::tuple<std::string, std::string, int, std::string>> out;
    for (auto& [name, p] : sink.events()) {
      EXPECT_EQ(name, "system-slim:progress");
      EXPECT_EQ(p["item_id"], "hibernation");
      out.emplace_back(p["phase"].get<std::string>(), p["message"].get<std::string>(), p["percent"].get<int>(),
                       p["status"].get<std::string>());
    }
    return out;
  }

  TestKey key;
  test_support::ScratchFolder scratch;
  test_support::StandInTools tools;
  test_support::FakeFacts facts;
  test_support::FakeClock clock;
  HibernationSwitch how;
  EventLog sink;
  int sleeps = 0;
  std::function<void(int)> on_sleep;
};

TEST(Hibernation, StateFollowsAnExactOneElseTheFile) {
  Bench b(L"hib-state");
  struct Case {
    const char* value;  // "absent", "sz" or a DWORD
    bool file;
    bool on;
  };
  const Case cases[] = {
      {"absent", false, false}, {"absent", true, true}, {"1", false, true}, {"1", true, true},
      {"0", true, false},       {"2", true, false},     {"sz", true, true}, {"sz", false, false},
  };
  for (const auto& c : cases) {
    auto key = b.key.open();
    (void)key.delete_value(L"HibernateEnabled");
    if (std::string(c.value) == "sz") ASSERT_TRUE(key.write_string(L"HibernateEnabled", L"1"));
    else if (std::string(c.value) != "absent") b.set_value(static_cast<std::uint32_t>(std::stoul(c.value)));
    if (c.file) ASSERT_TRUE(test_support::make_sized_file(b.how.places.file, 8ull << 30));
    else ::DeleteFileW(b.how.places.file.c_str());
    EXPECT_EQ(is_hibernation_enabled(b.how.places), c.on) << c.value << " file " << c.file;
  }
}

TEST(Hibernation, ItemOffWithTheFileStillThere) {
  Bench b(L"hib-item");
  b.set_value(0);
  ASSERT_TRUE(test_support::make_sized_file(b.how.places.file, 6ull << 30));
  auto off = hibernation_status(b.how.places);
  EXPECT_EQ(off.id, "hibernation");
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.size, 6ull << 30);
  EXPECT_EQ(off.status_text, "当前已关闭休眠，hiberfil.sys 不再占用系统盘空间");
  EXPECT_EQ(off.action_text, "开启休眠");
  EXPECT_TRUE(off.actionable);

  b.set_value(1);
  ::DeleteFileW(b.how.places.file.c_str());
  auto on = hibernation_status(b.how.places);
  EXPECT_TRUE(on.enabled);
  EXPECT_EQ(on.size, 0u);
  EXPECT_EQ(on.status_text, "当前已启用休眠和快速启动相关能力");
  EXPECT_EQ(on.action_text, "关闭休眠");
}

TEST(Hibernation, DisableConfirmedAtTheFirstCheck) {
  Bench b(L"hib-off");
  b.set_value(1);
  ASSERT_TRUE(test_support::make_sized_file(b.how.places.file, 4ull << 30));
  b.powercfg("reg-dword " + b.reg() + " HibernateEnabled 0\nremove-file " + b.file() + "\n");

  auto answer = set_hibernation(b.sink, b.how, false);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "休眠功能已成功关闭，hiberfil.sys 文件将被删除");
  EXPECT_EQ(b.sleeps, 0);
  EXPECT_FALSE(b.has_file());
  auto recorded = Json::parse(b.tools.read(L"powercfg.jsonl"));
  EXPECT_EQ(recorded["args"], Json::array({"/hibernate", "off"}));
  using E = std::tuple<std::string, std::string, int, std::string>;
  EXPECT_EQ(b.events(),
            (std::vector<E>{
                {"preparing", "正在关闭休眠...", 10, "running"},
                {"waiting", "命令已执行，正在等待系统释放 hiberfil.sys（文件较大，通常需要几秒）...", 70, "running"},
                {"done", "休眠已关闭", 100, "done"},
            }));
}

TEST(Hibernation, FileReleasedLaterIsWaitedFor) {
  Bench b(L"hib-later");
  b.set_value(1);
  ASSERT_TRUE(test_support::make_sized_file(b.how.places.file, 1ull << 30));
  b.powercfg("reg-dword " + b.reg() + " HibernateEnabled 0\n");
  b.on_sleep = [&](int n) {
    if (n == 3) ::DeleteFileW(b.how.places.file.c_str());
  };
  auto answer = set_hibernation(b.sink, b.how, false);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(b.sleeps, 3);
}

TEST(Hibernation, FileNeverReleasedAfterTwentyChecks) {
  Bench b(L"hib-held");
  b.set_value(1);
  ASSERT_TRUE(test_support::make_sized_file(b.how.places.file, 1ull << 30));
  b.powercfg("reg-dword " + b.reg() + " HibernateEnabled 0\n");
  auto answer = set_hibernation(b.sink, b.how, false);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "关闭休眠命令已返回成功，但 hiberfil.sys 仍未释放，请重新检测后再试");
  EXPECT_EQ(b.sleeps, 20);
  auto events = b.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back(), std::make_tuple(std::string("error"), answer.error(), 100, std::string("error")));
}

TEST(Hibernation, EnableIsCheckedOnceWithoutWaiting) {
  Bench b(L"hib-on");
  b.set_value(0);
  b.powercfg("reg-dword " + b.reg() + " HibernateEnabled 1\nsparse-file 1073741824 " + b.file() + "\n");
  auto answer = set_hibernation(b.sink, b.how, true);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "休眠功能已成功开启");
  EXPECT_EQ(b.sleeps, 0);
  EXPECT_EQ(platform::stat_entry(b.how.places.file)->size, 1ull << 30);
  auto recorded = Json::parse(b.tools.read(L"powercfg.jsonl"));
  EXPECT_EQ(recorded["args"], Json::array({"/hibernate", "on"}));
  using E = std::tuple<std::string, std::string, int, std::string>;
  EXPECT_EQ(b.events(), (std::vector<E>{
                            {"preparing", "正在开启休眠...", 10, "running"},
                            {"waiting", "命令已执行，正在确认系统状态...", 70, "running"},
                            {"done", "休眠已开启", 100, "done"},
                        }));

  // A powercfg that changes nothing: one check, no retry.
  b.set_value(0);
  b.powercfg("exit 0\n");
  EventLog quiet;
  auto unchanged = set_hibernation(quiet, b.how, true);
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(unchanged.error(), "休眠状态尚未更新，请重新检测后再试");
  EXPECT_EQ(b.sleeps, 0);
  EXPECT_EQ(quiet.events().back().second["phase"], "error");
}

TEST(Hibernation, FailureTextOnlyOnStandardOutputIsNotShown) {
  Bench b(L"hib-fail");
  b.powercfg("out-text 休眠不受支持\\r\\n\nexit 1\n");
  auto answer = set_hibernation(b.sink, b.how, false);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "关闭休眠失败: ");
  ASSERT_EQ(b.events().size(), 1u);  // preparing only

  b.powercfg("err-text \\r\\n  The request is not supported.  \\r\\n\nexit 1\n");
  auto with_text = set_hibernation(b.sink, b.how, true);
  ASSERT_FALSE(with_text);
  EXPECT_EQ(with_text.error(), "开启休眠失败: The request is not supported.");
}

TEST(Hibernation, RefusedWithoutElevationAndWithoutPowercfg) {
  Bench b(L"hib-refused");
  b.powercfg("record ran.jsonl\n");
  b.facts.elevated = false;
  auto refused = set_hibernation(b.sink, b.how, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "需要管理员权限才能执行此操作，请以管理员身份运行程序");
  EXPECT_TRUE(b.sink.events().empty());
  EXPECT_EQ(b.tools.read(L"ran.jsonl"), "");

  b.facts.elevated = true;
  test_support::StandInTools empty(L"hib-no-tool");
  b.how.tools = &empty.lookup();
  auto missing = set_hibernation(b.sink, b.how, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("执行 powercfg 失败: ", 0), 0u) << missing.error();
  EXPECT_EQ(b.sink.events().size(), 1u);
}

}  // namespace
}  // namespace marsolin::system_slim
