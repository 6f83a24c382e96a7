#include "scanner/hotspot/hotspot_progress.h"

#include <algorithm>

#include "core/log.h"
#include "scanner/hotspot/hotspot_records.h"

namespace marsolin::scanner::hotspot {
namespace {
const diag::Logger g_log("varnwick_lib::scanner::hotspot");
}

std::atomic<bool>& hotspot_cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void cancel_hotspot_scan() {
  g_log.info("收到取消大目录扫描请求");
  hotspot_cancel_flag().exchange(true);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void emit_hotspot_progress(const HotspotProgressContext& context, HotspotNotice notice) {
  if (!context.app) return;
  std::uint64_t n = context.first_level_count;
  HotspotScanProgress p;
  p.backend = "mft";
  p.stage = std::move(notice.stage);
  p.current_dir = notice.message;
  p.message = std::move(notice.message);
  p.detail = std::move(notice.detail);
  p.scanned_dirs = notice.count;
  p.total_first_level_dirs = n;
  p.completed_roots = std::min<std::uint64_t>(n == 0 ? 0 : n - 1, notice.count / 50'000);
  p.elapsed_ms = elapsed_ms(context.start);
  p.stage_elapsed_ms = notice.stage_ms;
  try {
    context.app->emit(k_progress_event, Json(p));
  } catch (...) {
    // A page that cannot be reached never stops a scan.
  }
}

}  // namespace marsolin::scanner::hotspot
