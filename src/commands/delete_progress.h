#pragma once
// "junk-clean:delete-progress": the payload and the reporter that throttles
// it to the first path, every 500th after it, the last, and whatever comes
// 500 ms or more after the previous event.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "cleaner/enhanced_delete.h"
#include "core/json.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

inline constexpr const char* k_delete_progress_event = "junk-clean:delete-progress";

struct DeleteProgress {
  std::string phase;  // "preparing" or "cleaning"
  std::uint64_t processed_count = 0;
  std::uint64_t total_count = 0;
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t reboot_pending_count = 0;
  std::uint64_t freed_physical_size = 0;
  std::uint64_t elapsed_ms = 0;
};
void to_json(Json& j, const DeleteProgress& p);

// Never fails: a send error is logged and the deletion goes on.
void emit_delete_progress(ipc::AppHandle& app, const DeleteProgress& progress);

class JunkCleanReporter final : public cleaner::DeleteReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  JunkCleanReporter(ipc::AppHandle& app, std::uint64_t total, Clock clock = {});

  void report_start(std::uint64_t total) override;
  void report_step(std::uint64_t processed, const cleaner::EnhancedDeleteSummary& running) override;

 private:
  std::chrono::steady_clock::time_point now() const;
  std::uint64_t elapsed_ms() const;

  ipc::AppHandle& app_;
  std::uint64_t total_;
  Clock clock_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_event_;
};

}  // namespace marsolin::commands
