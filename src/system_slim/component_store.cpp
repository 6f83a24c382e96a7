#include "system_slim/component_store.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/strfmt.h"
#include "core/tasks.h"
#include "core/trim.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "system_slim/winsxs_cache.h"
#include "system_slim/winsxs_items.h"
#include "system_slim/winsxs_report.h"

namespace marsolin::system_slim {
namespace {

const diag::Logger g_log("varnwick_lib::system_slim");

using namespace std::chrono_literals;
constexpr auto k_poll = 150ms;
constexpr std::chrono::seconds k_fresh_for{601};
constexpr std::uint64_t k_stale_after_s = 661;
// A deep cleanup of a large store on a slow disk runs for an hour or more;
// a DISM still running after this is hung, and would hold the cleanup forever.
constexpr std::chrono::milliseconds k_cleanup_limit = std::chrono::hours(4);

struct Variant {
  const char* item_id;
  const char* preparing;
  const char* done;
  const char* result;
};
constexpr Variant k_plain{"winsxs", "正在准备组件存储清理。该步骤可能持续数分钟，请保持程序运行...", "组件存储清理完成",
                          "系统组件存储清理完成"};
constexpr Variant k_reset_base{"winsxs_resetbase", "正在准备组件基线压缩。该步骤可能持续数分钟，请保持程序运行...",
                               "组件基线压缩完成", "组件基线压缩完成，当前已安装的 Windows 更新将无法卸载"};

std::uint64_t unix_now(const Clock& clock) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(clock.system().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::uint8_t capped_percent(std::uint32_t value) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 100));
}

// Standard error trimmed, else standard output trimmed.
std::string failure_detail(const std::string& out, const std::string& err) {
  std::string err_text = platform::utf8_lossy(err);
  std::string_view detail = trim_space(err_text);
  if (!detail.empty()) return std::string(detail);
  std::string out_text = platform::utf8_lossy(out);
  return std::string(trim_space(out_text));
}

// Clears the flag however the cleanup ends.
class FlagReset {
 public:
  explicit FlagReset(std::atomic<bool>& flag) : flag_(flag) {}
  ~FlagReset() { flag_.store(false); }
  FlagReset(const FlagReset&) = delete;
  FlagReset& operator=(const FlagReset&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

// ---- slots -------------------------------------------------------------

void ComponentStore::RunSlot::put(std::shared_ptr<platform::ChildRun> run) {
  std::lock_guard guard(lock_);
  run_ = std::move(run);
}

std::shared_ptr<platform::ChildRun> ComponentStore::RunSlot::take() {
  std::lock_guard guard(lock_);
  return std::exchange(run_, nullptr);
}

void ComponentStore::RunSlot::clear_if(const std::shared_ptr<platform::ChildRun>& run) {
  std::lock_guard guard(lock_);
  if (run_ == run) run_.reset();
}

unsigned long ComponentStore::RunSlot::process_id() const {
  std::lock_guard guard(lock_);
  return run_ ? run_->process_id() : 0;
}

// ---- the store ---------------------------------------------------------

ComponentStore::ComponentStore(ComponentStoreServices services) : services_(std::move(services)) {
  if (!services_.clock) own_clock_ = std::make_shared<RealClock>();
}

ComponentStore::~ComponentStore() = default;

const Clock& ComponentStore::clock() const { return services_.clock ? *services_.clock : *own_clock_; }

Result<WinsxsAnalyzeResult> ComponentStore::analyze(std::shared_ptr<EventSink> progress) {
  std::shared_ptr<const Clock> clock_ref = services_.clock ? services_.clock : own_clock_;
  const auto start = clock_ref->monotonic();
  const auto deadline = start + k_analysis_deadline;

  if (!services_.tools) return err("执行 DISM 失败: 找不到系统工具目录");
  auto dism = services_.tools->find(L"dism.exe");
  if (!dism) return err("执行 DISM 失败: " + dism.error());

  platform::ChildOptions options;
  options.creation_flags = CREATE_NO_WINDOW;
  options.input = platform::ChildInput::inherit;
  options.time_limit = k_analysis_deadline;
  auto lines = std::make_shared<PercentLines>([progress, clock_ref, start](std::uint32_t value) {
    if (!progress) return;
    Json payload = Json::object();
    payload["percent"] = capped_percent(value);
    payload["elapsed_ms"] = elapsed_ms(start, clock_ref->monotonic());
    try {
      progress->emit(k_winsxs_progress_event, payload);
    } catch (...) {
      // A progress event that cannot be sent is dropped.
    }
  });
  options.on_stdout = [lines](std::string_view chunk) { lines->feed(chunk); };

  // DISM itself, by its absolute path: no cmd between, whose AutoRun would run first.
  auto started = platform::ChildRun::start(
      *dism, {L"/english", L"/online", L"/cleanup-image", L"/analyzecomponentstore"}, std::move(options));
  if (!started) {
    if (started.error() == platform::k_no_output_reader) return err("无法读取 DISM 输出");
    return err("执行 DISM 失败: " + started.error());
  }
  std::shared_ptr<platform::ChildRun> run(std::move(*started));
  analysis_run_.put(run);
  // A cleanup that began while this one started found no run to end.
  if (cleanup_running_.load()) run->end_tree();

  bool timed_out = false;
  std::optional<std::string> poll_failure;
  for (;;) {
    auto exited = run->has_exited(k_poll);
    if (!exited) {
      poll_failure = exited.error();
      run->end_tree();
      break;
    }
    if (*exited) break;
    if (clock_ref->monotonic() >= deadline) {
      // The whole tree: DISM's own helpers would otherwise hold the pipes for as long as they run.
      run->end_tree();
      timed_out = true;
      break;
    }
  }
  platform::ChildOutput output = run->wait();
  analysis_run_.clear_if(run);

  if (poll_failure) return err("等待 DISM 结束失败: " + *poll_failure);
  if (timed_out) return err(strfmt("DISM 分析超过 {} 秒仍未返回", k_analysis_deadline.count()));
  if (output.exit_code != 0) return err("DISM 分析失败: " + failure_detail(output.out, output.err));
  return parse_winsxs_report(platform::utf8_lossy(output.out));
}

ComponentStore::Start ComponentStore::start_analysis(std::shared_ptr<EventSink> sink) {
  if (cleanup_running_.load()) return Start::cleanup_running;
  Start outcome = Start::started;
  if (analysis_running_.exchange(true)) {
    std::uint64_t started_at = analysis_started_at_.load();
    std::uint64_t now = unix_now(clock());
    std::uint64_t elapsed = now > started_at ? now - started_at : 0;
    if (started_at == 0 || elapsed < k_stale_after_s) return Start::already_running;
    g_log.warn("上次 WinSxS 分析已持续 {} 秒仍未结束，判定为僵死并重新发起", elapsed);
    outcome = Start::restarted;
  }
  analysis_started_at_.store(unix_now(clock()));
  auto job = [self = shared_from_this(), sink = std::move(sink)] {
    NullEventSink nobody;
    self->run_analysis_task(sink ? *sink : static_cast<EventSink&>(nobody));
  };
  bool queued = services_.background ? services_.background(std::move(job)) : tasks::blocking_pool().post(job);
  if (!queued) {
    analysis_running_.store(false);
    return Start::not_queued;
  }
  return outcome;
}

void ComponentStore::run_analysis_task(EventSink& sink) {
  // The sink is shared with the readers, which only live inside analyze().
  std::shared_ptr<EventSink> progress(&sink, [](EventSink*) {});
  auto analysed = analyze(progress);
  analysis_running_.store(false);

  std::vector<SystemSlimItem> items;
  if (analysed) {
    store_result(*analysed);
    items = build_winsxs_items(*analysed, false, std::nullopt);
  } else {
    g_log.warn("DISM 分析失败，本次不更新组件存储占用: {}", analysed.error());
    items = build_winsxs_items(WinsxsAnalyzeResult{}, false, analysed.error());
  }
  Json payload = Json::object();
  payload["items"] = items;
  try {
    sink.emit(k_winsxs_ready_event, payload);
  } catch (const std::exception& e) {
    g_log.warn("推送 WinSxS 分析结果失败: {}", e.what());
  }
}

// ---- cleanup -----------------------------------------------------------

Result<ComponentStore::DismOutput> ComponentStore::run_dism_cleanup(EventSink& sink, const std::string& item_id,
                                                                    std::chrono::steady_clock::time_point start,
                                                                    bool reset_base) {
  if (!services_.tools) return err("执行 DISM 命令失败: 找不到系统工具目录");
  auto dism = services_.tools->find(L"dism.exe");
  if (!dism) return err("执行 DISM 命令失败: " + dism.error());
  std::vector<std::wstring> args{L"/english", L"/online", L"/cleanup-image", L"/startcomponentcleanup"};
  if (reset_base) args.emplace_back(L"/resetbase");

  platform::ChildOptions options;
  options.creation_flags = CREATE_NO_WINDOW;
  options.input = platform::ChildInput::inherit;
  options.time_limit = k_cleanup_limit;
  const Clock& clk = clock();
  auto lines = std::make_shared<PercentLines>([&sink, &clk, item_id, start](std::uint32_t value) {
    Json payload = Json::object();
    payload["item_id"] = item_id;
    payload["phase"] = "running";
    payload["message"] = strfmt("正在处理组件存储: {}%", value);
    payload["percent"] = capped_percent(value);
    payload["status"] = "running";
    payload["elapsed_ms"] = elapsed_ms(start, clk.monotonic());
    try {
      sink.emit(k_progress_event, payload);
    } catch (...) {
      // A progress event that cannot be sent is dropped.
    }
  });
  options.on_stdout = [lines](std::string_view chunk) { lines->feed(chunk); };

  auto started = platform::ChildRun::start(*dism, args, std::move(options));
  if (!started) {
    if (started.error() == platform::k_no_output_reader) return err("执行 DISM 命令失败: 无法读取 DISM 输出");
    return err("执行 DISM 命令失败: " + started.error());
  }
  std::shared_ptr<platform::ChildRun> run(std::move(*started));
  cleanup_run_.put(run);
  platform::ChildOutput output = run->wait();
  cleanup_run_.clear_if(run);
  if (output.end == platform::ChildEnd::time_limit) {
    return err("执行 DISM 命令失败: " + platform::time_limit_text(*dism, k_cleanup_limit));
  }
  return DismOutput{std::move(output.out), std::move(output.err), output.exit_code == 0};
}

Result<std::string> ComponentStore::cleanup(EventSink& sink, bool reset_base, bool elevated) {
  if (!elevated) return err(k_admin_required);
  // Refused before anything changes: the flag and the slots describe one cleanup.
  if (cleanup_running_.exchange(true)) return err(k_cleanup_busy);
  FlagReset running(cleanup_running_);
  const Variant& variant = reset_base ? k_reset_base : k_plain;

  if (auto analysis = analysis_run_.take()) {
    analysis->end_tree();
    g_log.warn("清理开始前结束了正在进行的 WinSxS 分析进程 (pid {})", analysis->process_id());
  }
  g_log.info("开始清理 WinSxS 组件存储，ResetBase: {}", reset_base ? "true" : "false");
  if (auto leftover = cleanup_run_.take()) {
    leftover->end_tree();
    g_log.warn("已结束后台残留的 DISM 清理进程 (pid {})", leftover->process_id());
  }

  const auto start = clock().monotonic();
  emit_slim_progress(sink, clock(), variant.item_id, "preparing", variant.preparing, 0, "running", start);

  auto ran = tasks::run_blocking("任务执行失败: ", [this, &sink, &variant, start, reset_base] {
    return run_dism_cleanup(sink, variant.item_id, start, reset_base);
  });
  if (!ran) return std::move(ran).take_error();

  if (ran->success) {
    g_log.info("WinSxS 清理完成，ResetBase: {}", reset_base ? "true" : "false");
    delete_cache();
    emit_slim_progress(sink, clock(), variant.item_id, "done", variant.done, 100, "done", start);
    return std::string(variant.result);
  }
  std::string message = "清理失败: " + failure_detail(ran->out, ran->err);
  emit_slim_progress(sink, clock(), variant.item_id, "error", message, 0, "error", start);
  return err(message);
}

// ---- result and cache --------------------------------------------------

Result<std::filesystem::path> ComponentStore::cache_path() const {
  if (!services_.data_dir) return err("没有数据目录");
  auto dir = services_.data_dir();
  if (!dir) return std::move(dir).take_error();
  return *dir / k_winsxs_cache_file;
}

void ComponentStore::store_result(const WinsxsAnalyzeResult& result) {
  if (!result.analysis_succeeded) return;
  {
    std::unique_lock guard(result_lock_);
    last_result_ = result;
    last_at_ = clock().monotonic();
  }
  auto path = cache_path();
  if (!path) {
    g_log.warn("写入 WinSxS 磁盘缓存失败: {}", path.error());
    return;
  }
  (void)platform::make_dirs(path->parent_path());
  if (auto written = platform::write_file_atomic(*path, winsxs_cache_text(result, clock().system())); !written) {
    g_log.warn("写入 WinSxS 磁盘缓存失败: {}", written.error());
  }
}

std::optional<WinsxsAnalyzeResult> ComponentStore::fresh_result() const {
  auto now = clock().monotonic();
  std::shared_lock guard(result_lock_);
  if (!last_at_) return std::nullopt;
  if (now > *last_at_ && std::chrono::duration_cast<std::chrono::seconds>(now - *last_at_) >= k_fresh_for) {
    return std::nullopt;
  }
  return last_result_;
}

std::optional<WinsxsAnalyzeResult> ComponentStore::last_result() const {
  std::shared_lock guard(result_lock_);
  if (!last_at_) return std::nullopt;
  return last_result_;
}

std::optional<WinsxsAnalyzeResult> ComponentStore::read_cache() const {
  auto path = cache_path();
  if (!path) return std::nullopt;
  auto text = platform::read_file(*path);
  if (!text) return std::nullopt;
  return parse_winsxs_cache(*text, clock().system());
}

void ComponentStore::delete_cache() {
  {
    std::unique_lock guard(result_lock_);
    last_at_.reset();
  }
  auto path = cache_path();
  if (!path) return;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return;
  if (auto removed = platform::delete_file(*path); !removed)
    g_log.warn("删除 WinSxS 磁盘缓存失败: {}", removed.error());
}

}  // namespace marsolin::system_slim
