// The component store against a stand-in for DISM: the analysis
// (report, exit codes, the deadline ending its whole tree), the cleanup
// (events, refusals, ending a running analysis), the background start and
// the result kept in memory and in the cache file.
#include "system_slim/component_store.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "fake_clock.h"
#include "dism_fixture.h"
#include "platform/text.h"
#include "support/scratch.h"
#include "support/stand_in.h"
#include "system_slim/winsxs_cache.h"

namespace marsolin::system_slim {
namespace {

using namespace std::chrono_literals;
using test_support::FakeClock;
using test_support::process_gone;
using test_support::ScratchFolder;
using test_support::StandInTools;

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard guard(lock_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<Json> payloads(std::string_view event) {
    std::lock_guard guard(lock_);
    std::vector<Json> out;
    for (auto& [name, payload] : events_) {
      if (name == event) out.push_back(payload);
    }
    return out;
  }
  std::size_t size() {
    std::lock_guard guard(lock_);
    return events_.size();
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Background jobs kept until the test runs them.
class HeldJobs {
 public:
  bool post(std::function<void()> job) {
    std::lock_guard guard(lock_);
    jobs_.push_back(std::move(job));
    return true;
  }
  std::size_t run_all() {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard guard(lock_);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    return jobs.size();
  }

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> jobs_;
};

// Waits (real time, bounded) until the stand-in wrote a file.
std::string wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty()) return text;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "no " << path.string();
  return {};
}

void end_process(const std::string& pid_text) {
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(pid_text)));
  ASSERT_NE(h, nullptr);
  ::TerminateProcess(h, 5);
  ::CloseHandle(h);
}

template <class T>
bool ready(std::future<T>& f, std::chrono::milliseconds within = 0ms) {
  return f.wait_for(within) == std::future_status::ready;
}

struct Bench {
  explicit Bench(const std::wstring& name) : tools(name), data(name + L"_data") {
    ComponentStoreServices s;
    s.tools = std::shared_ptr<const platform::ToolLookup>(&tools.lookup(), [](const platform::ToolLookup*) {});
    s.clock = std::shared_ptr<const Clock>(&clock, [](const Clock*) {});
    s.data_dir = [folder = data.path()]() -> Result<std::filesystem::path> { return folder; };
    s.background = [this](std::function<void()> job) { return jobs.post(std::move(job)); };
    store = std::make_shared<ComponentStore>(std::move(s));
  }
  // The analysis on a thread of its own, as the background task runs it.
  std::future<Result<WinsxsAnalyzeResult>> analyse_async() {
    return std::async(std::launch::async, [this] { return store->analyze(progress); });
  }
  // Ends a test's analysis through its deadline when the test stops early,
  // so a failing test fails instead of waiting on it forever.
  struct PastDeadline {
    FakeClock& clock;
    ~PastDeadline() { clock.advance(std::chrono::hours(1)); }
  };
  std::filesystem::path cache_file() const { return data.path() / k_winsxs_cache_file; }

  StandInTools tools;
  ScratchFolder data;
  FakeClock clock;
  HeldJobs jobs;
  std::shared_ptr<RecordingSink> progress = std::make_shared<RecordingSink>();
  std::shared_ptr<ComponentStore> store;
};

// An analysis that runs until ended, with a helper of its own holding the pipes.
constexpr const char* k_endless_analysis = "spawn-holder 120000 holder.pid\nwrite-pid analysis.pid\nsleep 120000\n";

// One DISM stand-in for both runs: the analysis and the cleanup tell themselves apart by their switch.
std::string analysis_then_cleanup(const std::string& analysis, const std::string& cleanup) {
  return "case /analyzecomponentstore\n" + analysis + "case /startcomponentcleanup\n" + cleanup;
}

// ---- analysis ----------------------------------------------------------

TEST(ComponentStoreAnalysis, RunsDismItselfByItsPathAndReadsTheReport) {
  Bench b(L"winsxs_analyse");
  b.tools.write(L"report.txt",
                "[==    10.0%   ]\r[=====   30.0%   ]\r\n" + test_support::dism_fixture("analyze_en.txt"));
  b.tools.install(L"cmd", "record cmd.jsonl\nexit 9\n");
  auto dism = b.tools.install(L"dism", "record dism.jsonl\nout report.txt\nexit 0\n");

  auto r = b.store->analyze(b.progress);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (WinsxsAnalyzeResult{1'883'515'124, true, 2, true}));

  EXPECT_FALSE(std::filesystem::exists(b.tools.file(L"cmd.jsonl"))) << "DISM went through cmd";
  auto record = nlohmann::json::parse(b.tools.read(L"dism.jsonl"));
  EXPECT_EQ(record["args"], nlohmann::json::array({"/english", "/online", "/cleanup-image", "/analyzecomponentstore"}));
  std::string line = record["line"];
  std::string quoted(1, '"');
  quoted += platform::to_utf8(dism.native());
  quoted += "\" ";
  EXPECT_TRUE(line.starts_with(quoted)) << line;

  auto events = b.progress->payloads(k_winsxs_progress_event);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (Json{{"percent", 10}, {"elapsed_ms", 0}}));
  EXPECT_EQ(events[1]["percent"], 100);
  EXPECT_EQ(b.store->analysis_process(), 0u);
}

TEST(ComponentStoreAnalysis, FailuresAreTheToolsOwnText) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"out-text Error: 740\\r\\n\nexit 740\n", "DISM 分析失败: Error: 740"},
      {"out-text ignored\\n\nerr-text \\r\\n  'dism' is not recognized \\r\\n\nexit 1\n",
       "DISM 分析失败: 'dism' is not recognized"},
      {"exit 3\n", "DISM 分析失败: "},
  };
  for (const auto& c : cases) {
    Bench b(L"winsxs_analyse_fail");
    b.tools.install(L"dism", c.script);
    auto r = b.store->analyze(b.progress);
    ASSERT_FALSE(r) << c.script;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ComponentStoreAnalysis, ZeroExitWithoutReportLinesIsAnEmptyResult) {
  Bench b(L"winsxs_analyse_empty");
  b.tools.install(L"dism", "out-text \\r\\n\\r\\n   \\r\\n\nexit 0\n");
  auto r = b.store->analyze(b.progress);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, WinsxsAnalyzeResult{});
}

TEST(ComponentStoreAnalysis, TheDeadlineEndsTheWholeTree) {
  Bench b(L"winsxs_deadline");
  b.tools.install(L"dism", k_endless_analysis);
  auto running = b.analyse_async();
  Bench::PastDeadline finally{b.clock};
  std::string holder = wait_for_file(b.tools.file(L"holder.pid"));
  std::string analysis = wait_for_file(b.tools.file(L"analysis.pid"));
  EXPECT_NE(b.store->analysis_process(), 0u);

  b.clock.advance(599s);
  EXPECT_FALSE(ready(running, 500ms)) << "ended before its deadline";
  b.clock.advance(1s);
  ASSERT_TRUE(ready(running, 60s));
  auto r = running.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "DISM 分析超过 600 秒仍未返回");
  EXPECT_TRUE(process_gone(analysis));
  EXPECT_TRUE(process_gone(holder)) << "DISM's helper outlived the deadline";
  EXPECT_EQ(b.store->analysis_process(), 0u);
}

// ---- cleanup -----------------------------------------------------------

TEST(ComponentStoreCleanup, EventsArgumentsAndResultOfEachVariant) {
  struct Case {
    bool reset_base;
    const char* dism_script;
    bool success;
    const char* answer;
    const char* item_id;
  } cases[] = {
      {false, "record dism.jsonl\nout progress.txt\nexit 0\n", true, "系统组件存储清理完成", "winsxs"},
      {true, "record dism.jsonl\nout progress.txt\nexit 0\n", true,
       "组件基线压缩完成，当前已安装的 Windows 更新将无法卸载", "winsxs_resetbase"},
      {true, "record dism.jsonl\nexit 5\n", false, "清理失败: ", "winsxs_resetbase"},
      {false, "record dism.jsonl\nout-text only output \\r\\n\nerr-text  \\r\\n\nexit 1\n", false,
       "清理失败: only output", "winsxs"},
  };
  for (const auto& c : cases) {
    Bench b(L"winsxs_cleanup");
    b.tools.write(L"progress.txt", test_support::dism_fixture("cleanup_progress.txt"));
    b.tools.install(L"dism", c.dism_script);
    b.store->store_result({1024, true, 1, true});
    ASSERT_TRUE(std::filesystem::exists(b.cache_file()));
    RecordingSink sink;

    auto r = b.store->cleanup(sink, c.reset_base, true);
    EXPECT_EQ(r.has_value(), c.success) << c.dism_script;
    EXPECT_EQ(r ? *r : r.error(), c.answer);
    EXPECT_FALSE(b.store->cleanup_running());
    EXPECT_EQ(b.store->cleanup_process(), 0u);

    auto args = nlohmann::json::parse(b.tools.read(L"dism.jsonl"))["args"];
    auto expected_args = nlohmann::json::array({"/english", "/online", "/cleanup-image", "/startcomponentcleanup"});
    if (c.reset_base) expected_args.push_back("/resetbase");
    EXPECT_EQ(args, expected_args);

    auto events = sink.payloads(k_progress_event);
    ASSERT_EQ(sink.size(), events.size()) << "only progress events";
    ASSERT_GE(events.size(), 2u);
    std::vector<std::string> phases;
    for (const auto& e : events) {
      phases.push_back(e["phase"]);
      EXPECT_EQ(e["item_id"], c.item_id);
      EXPECT_EQ(e["elapsed_ms"], 0);
    }
    EXPECT_EQ(events.front()["percent"], 0);
    EXPECT_EQ(events.front()["status"], "running");
    if (c.success) {
      EXPECT_EQ(phases, (std::vector<std::string>{"preparing", "running", "running", "running", "running", "done"}));
      std::vector<std::pair<int, std::string>> running;
      for (std::size_t i = 1; i + 1 < events.size(); ++i)
        running.emplace_back(events[i]["percent"], events[i]["message"]);
      EXPECT_EQ(running, (std::vector<std::pair<int, std::string>>{{10, "正在处理组件存储: 10%"},
                                                                   {12, "正在处理组件存储: 12%"},
                                                                   {55, "正在处理组件存储: 55%"},
                                                                   {100, "正在处理组件存储: 150%"}}));
      EXPECT_EQ(events.back()["percent"], 100);
      EXPECT_EQ(events.back()["status"], "done");
      EXPECT_FALSE(std::filesystem::exists(b.cache_file()));
      EXPECT_FALSE(b.store->last_result());
    } else {
      EXPECT_EQ(phases, (std::vector<std::string>{"preparing", "error"}));
      EXPECT_EQ(events.back()["message"], c.answer);
      EXPECT_EQ(events.back()["percent"], 0);
      EXPECT_EQ(events.back()["status"], "error");
      EXPECT_TRUE(std::filesystem::exists(b.cache_file()));
      EXPECT_TRUE(b.store->last_result());
    }
  }
}

TEST(ComponentStoreCleanup, WithoutElevationNothingHappens) {
  Bench b(L"winsxs_unelevated");
  b.tools.install(L"dism", analysis_then_cleanup(k_endless_analysis, "record dism.jsonl\nexit 0\n"));
  auto running = b.analyse_async();
  Bench::PastDeadline finally{b.clock};
  std::string holder = wait_for_file(b.tools.file(L"holder.pid"));
  RecordingSink sink;

  auto r = b.store->cleanup(sink, false, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "需要管理员权限才能执行此操作，请以管理员身份运行程序");
  EXPECT_EQ(sink.size(), 0u);
  EXPECT_FALSE(b.store->cleanup_running());
  EXPECT_FALSE(ready(running, 300ms)) << "the analysis was ended";
  EXPECT_NE(b.store->analysis_process(), 0u);
  EXPECT_FALSE(std::filesystem::exists(b.tools.file(L"dism.jsonl")));

  b.clock.advance(k_analysis_deadline);
  ASSERT_TRUE(ready(running, 60s));
  EXPECT_TRUE(process_gone(holder));
}

TEST(ComponentStoreCleanup, ACleanupEndsARunningAnalysis) {
  Bench b(L"winsxs_cleanup_ends");
  b.tools.install(L"dism", analysis_then_cleanup(k_endless_analysis, "exit 0\n"));
  auto running = b.analyse_async();
  Bench::PastDeadline finally{b.clock};
  std::string holder = wait_for_file(b.tools.file(L"holder.pid"));
  std::string analysis = wait_for_file(b.tools.file(L"analysis.pid"));
  RecordingSink sink;

  auto r = b.store->cleanup(sink, false, true);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(ready(running, 60s)) << "the analysis still runs";
  auto analysed = running.get();
  ASSERT_FALSE(analysed);
  EXPECT_TRUE(analysed.error().starts_with("DISM 分析失败")) << analysed.error();
  EXPECT_TRUE(process_gone(analysis));
  EXPECT_TRUE(process_gone(holder));
  EXPECT_EQ(b.store->analysis_process(), 0u);
}

TEST(ComponentStoreCleanup, ASecondCleanupIsRefusedWhileTheFirstRuns) {
  Bench b(L"winsxs_cleanup_twice");
  b.tools.install(L"dism", "write-pid dism.pid\nsleep 120000\n");
  RecordingSink first_sink, second_sink;
  auto first = std::async(std::launch::async, [&] { return b.store->cleanup(first_sink, false, true); });
  std::string dism = wait_for_file(b.tools.file(L"dism.pid"));
  unsigned long first_process = b.store->cleanup_process();
  EXPECT_EQ(std::to_string(first_process), dism);

  auto second = b.store->cleanup(second_sink, true, true);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "组件存储清理正在进行中，请稍后再试");
  EXPECT_EQ(second_sink.size(), 0u);
  EXPECT_TRUE(b.store->cleanup_running());
  EXPECT_EQ(b.store->cleanup_process(), first_process) << "the first run's DISM was touched";
  EXPECT_FALSE(ready(first, 200ms));

  end_process(dism);
  ASSERT_TRUE(ready(first, 60s));
  auto r = first.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "清理失败: ");
  EXPECT_FALSE(b.store->cleanup_running());
}

// ---- background analysis ----------------------------------------------

TEST(ComponentStoreBackground, StartsOncePerTaskUnlessStale) {
  Bench b(L"winsxs_background");
  b.tools.write(L"report.txt", test_support::dism_fixture("analyze_zh.txt"));
  b.tools.install(L"dism", "out report.txt\nexit 0\n");
  auto sink = std::make_shared<RecordingSink>();
  using Start = ComponentStore::Start;

  EXPECT_EQ(b.store->start_analysis(sink), Start::started);
  b.clock.advance(5s);
  EXPECT_EQ(b.store->start_analysis(sink), Start::already_running);
  b.clock.advance(655s);
  EXPECT_EQ(b.store->start_analysis(sink), Start::already_running) << "660 s is not stale yet";
  b.clock.advance(40s);
  EXPECT_EQ(b.store->start_analysis(sink), Start::restarted);
  EXPECT_TRUE(b.store->analysis_running());

  EXPECT_EQ(b.jobs.run_all(), 2u);
  EXPECT_FALSE(b.store->analysis_running());
  auto ready_events = sink->payloads(k_winsxs_ready_event);
  ASSERT_EQ(ready_events.size(), 2u);
  const Json& items = ready_events[0]["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["status_text"], "DISM 建议清理，发现 2 个可回收组件包");
  EXPECT_EQ(items[0]["size"], 1'883'515'124u);
  EXPECT_EQ(items[0]["analyzing"], false);
  EXPECT_EQ(items[1]["id"], "winsxs_resetbase");

  // The result is kept in memory and on disk.
  EXPECT_TRUE(b.store->fresh_result());
  EXPECT_EQ(b.store->read_cache(), (WinsxsAnalyzeResult{1'883'515'124, true, 2, true}));
  EXPECT_EQ(b.store->start_analysis(sink), Start::started);
}

TEST(ComponentStoreBackground, ARunningCleanupBlocksIt) {
  Bench b(L"winsxs_background_blocked");
  b.tools.install(L"dism", "write-pid dism.pid\nsleep 120000\n");
  RecordingSink cleanup_sink;
  auto cleaning = std::async(std::launch::async, [&] { return b.store->cleanup(cleanup_sink, false, true); });
  std::string dism = wait_for_file(b.tools.file(L"dism.pid"));

  auto sink = std::make_shared<RecordingSink>();
  EXPECT_EQ(b.store->start_analysis(sink), ComponentStore::Start::cleanup_running);
  EXPECT_FALSE(b.store->analysis_running());
  EXPECT_EQ(b.jobs.run_all(), 0u);

  end_process(dism);
  ASSERT_TRUE(ready(cleaning, 60s));
}

TEST(ComponentStoreBackground, AFailedAnalysisReportsItsFirstLineCut) {
  Bench b(L"winsxs_background_failed");
  std::string line;
  for (int i = 0; i < 200; ++i) line += "错";
  b.tools.install(L"dism", "err-text \\r\\n" + line + "\\r\\nsecond\nexit 1\n");
  b.store->store_result({4096, true, 1, true});
  auto sink = std::make_shared<RecordingSink>();
  ASSERT_EQ(b.store->start_analysis(sink), ComponentStore::Start::started);
  b.jobs.run_all();

  auto events = sink->payloads(k_winsxs_ready_event);
  ASSERT_EQ(events.size(), 1u);
  const Json& store = events[0]["items"][0];
  // 120 characters: the 11 of "DISM 分析失败: " and 109 of the line.
  std::string cut = "DISM 分析失败: ";
  for (int i = 0; i < 109; ++i) cut += "错";
  EXPECT_EQ(store["status_text"], "未能读取组件存储信息：" + cut + "…");
  EXPECT_EQ(store["size"], 0);
  EXPECT_EQ(store["enabled"], false);
  EXPECT_EQ(store["actionable"], true);
  EXPECT_EQ(store["action_text"], "执行清理");
  EXPECT_EQ(events[0]["items"][1]["action_text"], "深度清理");
  // The earlier result stays.
  EXPECT_EQ(b.store->last_result(), (WinsxsAnalyzeResult{4096, true, 1, true}));
  EXPECT_TRUE(b.store->read_cache());
}

// ---- the kept result ----------------------------------------------------

TEST(ComponentStoreResult, FreshForSixHundredSecondsKeptUntilDeleted) {
  Bench b(L"winsxs_result");
  b.store->store_result({777, false, 0, false});
  EXPECT_FALSE(b.store->last_result()) << "an unsuccessful result was kept";
  EXPECT_FALSE(std::filesystem::exists(b.cache_file()));

  WinsxsAnalyzeResult r{777, false, 3, true};
  b.store->store_result(r);
  {
    std::ifstream in(b.cache_file(), std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, winsxs_cache_text(r, b.clock.system()));
  }
  b.clock.advance(600s);
  EXPECT_EQ(b.store->fresh_result(), r);
  b.clock.advance(1s);
  EXPECT_FALSE(b.store->fresh_result());
  EXPECT_EQ(b.store->last_result(), r);
  EXPECT_EQ(b.store->read_cache(), r);

  b.store->delete_cache();
  EXPECT_FALSE(b.store->last_result());
  EXPECT_FALSE(b.store->fresh_result());
  EXPECT_FALSE(std::filesystem::exists(b.cache_file()));
  b.store->delete_cache();  // no file: nothing to do
  EXPECT_FALSE(b.store->read_cache());
}

TEST(ComponentStoreResult, AnInvalidCacheFileIsIgnoredAndKept) {
  Bench b(L"winsxs_result_invalid");
  std::ofstream(b.cache_file(), std::ios::binary)
      << R"({"schema_version":1,"result":{"reclaimable_size":1,"cleanup_recommended":true,"reclaimable_packages":2,"analysis_succeeded":true},"cached_at_unix":1700000000})";
  EXPECT_FALSE(b.store->read_cache());
  EXPECT_TRUE(std::filesystem::exists(b.cache_file()));
}

}  // namespace
}  // namespace marsolin::system_slim
