#include "commands/delete_progress.h"

#include <exception>

#include "core/log.h"

namespace marsolin::commands {
namespace {
const diag::Logger g_log("varnwick_lib::commands::delete");
}

void to_json(Json& j, const DeleteProgress& p) {
  j = Json{{"phase", p.phase},
           {"processed_count", p.processed_count},
           {"total_count", p.total_count},
           {"success_count", p.success_count},
           {"failed_count", p.failed_count},
           {"reboot_pending_count", p.reboot_pending_count},
           {"freed_physical_size", p.freed_physical_size},
           {"elapsed_ms", p.elapsed_ms}};
}

void emit_delete_progress(ipc::AppHandle& app, const DeleteProgress& progress) {
  try {
    app.emit(k_delete_progress_event, Json(progress));
  } catch (const std::exception& e) {
    g_log.warn("发送垃圾清理删除进度失败: {}", e.what());
  } catch (...) {
    g_log.warn("发送垃圾清理删除进度失败: {}", "unknown");
  }
}

JunkCleanReporter::JunkCleanReporter(ipc::AppHandle& app, std::uint64_t total, Clock clock)
    : app_(app), total_(total), clock_(std::move(clock)) {
  started_ = now();
  last_event_ = started_;
}

std::chrono::steady_clock::time_point JunkCleanReporter::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::uint64_t JunkCleanReporter::elapsed_ms() const {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now() - started_).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

void JunkCleanReporter::report_start(std::uint64_t total) {
  DeleteProgress p;
  p.phase = "cleaning";
  p.total_count = total;
  emit_delete_progress(app_, p);
}

void JunkCleanReporter::report_step(std::uint64_t processed, const cleaner::EnhancedDeleteSummary& s) {
  auto t = now();
  bool due = processed == total_ || (processed >= 1 && (processed - 1) % 500 == 0) ||
             t - last_event_ >= std::chrono::milliseconds(500);
  if (!due) return;
  DeleteProgress p{
      "cleaning",  processed, total_, s.success_count, s.failed_count, s.reboot_pending_count, s.freed_physical_size,
      elapsed_ms()};
  emit_delete_progress(app_, p);
  last_event_ = t;
}

}  // namespace marsolin::commands
