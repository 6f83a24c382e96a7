#pragma once
// The Windows component store (WinSxS): DISM's analysis of what a cleanup
// could free, run in the background with its result kept in memory and in
// the data directory's cache file, and DISM's cleanup with live progress.
// One value per application (in its services); tests make their own with a
// clock they move and a tool lookup that finds stand-ins.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/clock.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "platform/tool_lookup.h"
#include "system_slim/slim_records.h"

namespace marsolin::platform {
class ChildRun;
}

namespace marsolin::system_slim {

struct ComponentStoreServices {
  std::shared_ptr<const platform::ToolLookup> tools;  // none: no tool can be started
  std::shared_ptr<const Clock> clock;                 // none: the real clock
  // The data directory for the cache file; none: no cache file.
  std::function<Result<std::filesystem::path>()> data_dir;
  // Where a background analysis runs; none: the blocking pool.
  std::function<bool(std::function<void()>)> background;
};

inline constexpr std::chrono::seconds k_analysis_deadline{600};
inline constexpr const char* k_admin_required = "需要管理员权限才能执行此操作，请以管理员身份运行程序";
inline constexpr const char* k_cleanup_busy = "组件存储清理正在进行中，请稍后再试";

class ComponentStore : public std::enable_shared_from_this<ComponentStore> {
 public:
  explicit ComponentStore(ComponentStoreServices services);
  ~ComponentStore();
  ComponentStore(const ComponentStore&) = delete;
  ComponentStore& operator=(const ComponentStore&) = delete;

  // ---- analysis -------------------------------------------------------
  // Runs DISM's analysis through cmd and reads its report; blocks until it
  // ends, the deadline passes (its whole tree is ended then) or a cleanup
  // ends it. Percentages go out as "system-slim:winsxs-progress".
  Result<WinsxsAnalyzeResult> analyze(std::shared_ptr<EventSink> progress);

  enum class Start { started, already_running, restarted, cleanup_running, not_queued };
  // Starts a background analysis unless one started less than 661 s ago is
  // still running or a cleanup runs; never waits. Its end is sent as
  // "system-slim:winsxs-ready" with both WinSxS items.
  Start start_analysis(std::shared_ptr<EventSink> sink);
  // The background task's body.
  void run_analysis_task(EventSink& sink);

  // ---- cleanup --------------------------------------------------------
  // DISM's component cleanup (with /resetbase when asked), refused without
  // elevation and while another cleanup runs; a running analysis is ended
  // first. Its text, or the error text for the page.
  Result<std::string> cleanup(EventSink& sink, bool reset_base, bool elevated);

  // ---- the last result and its cache file ------------------------------
  // Keeps a successful result in memory and in the cache file.
  void store_result(const WinsxsAnalyzeResult& result);
  // The result kept in memory, when at most 600 s old.
  std::optional<WinsxsAnalyzeResult> fresh_result() const;
  // The result kept in memory, whatever its age.
  std::optional<WinsxsAnalyzeResult> last_result() const;
  // The cache file's result when the file is valid.
  std::optional<WinsxsAnalyzeResult> read_cache() const;
  // Forgets the kept result and removes the file.
  void delete_cache();

  bool analysis_running() const { return analysis_running_.load(); }
  bool cleanup_running() const { return cleanup_running_.load(); }
  // The process id of the running analysis' or cleanup's child; 0: none.
  unsigned long analysis_process() const { return analysis_run_.process_id(); }
  unsigned long cleanup_process() const { return cleanup_run_.process_id(); }

 private:
  struct DismOutput {
    std::string out, err;
    bool success = false;
  };
  const Clock& clock() const;
  Result<DismOutput> run_dism_cleanup(EventSink& sink, const std::string& item_id,
                                      std::chrono::steady_clock::time_point start, bool reset_base);
  Result<std::filesystem::path> cache_path() const;

  // A run's job, held where a cleanup can end it; only ever exchanged whole.
  class RunSlot {
   public:
    void put(std::shared_ptr<platform::ChildRun> run);
    std::shared_ptr<platform::ChildRun> take();
    void clear_if(const std::shared_ptr<platform::ChildRun>& run);
    unsigned long process_id() const;

   private:
    mutable std::mutex lock_;
    std::shared_ptr<platform::ChildRun> run_;
  };

  ComponentStoreServices services_;
  std::shared_ptr<const Clock> own_clock_;

  mutable std::shared_mutex result_lock_;
  WinsxsAnalyzeResult last_result_;
  std::optional<std::chrono::steady_clock::time_point> last_at_;

  std::atomic<bool> analysis_running_{false};
  std::atomic<std::uint64_t> analysis_started_at_{0};  // Unix seconds, 0: none
  std::atomic<bool> cleanup_running_{false};
  RunSlot analysis_run_;
  RunSlot cleanup_run_;
};

}  // namespace marsolin::system_slim
