#include "commands/disk_growth.h"

#include "core/log.h"
#include "core/tasks.h"

namespace marsolin::commands {
namespace {
const diag::Logger g_log("varnwick_lib::commands::disk_growth");
}  // namespace

Result<disk_growth::DiskGrowthScanResult> scan_disk_growth(ipc::AppHandle& app,
                                                           std::optional<std::uint64_t> max_change_entries,
                                                           std::optional<std::string> drive_letter) {
  g_log.info("开始执行 {} 全盘空间变化分析", drive_letter ? *drive_letter : std::string("系统盘"));
  disk_growth::disk_growth_cancel_flag().store(false);
  auto result = tasks::run_blocking("全盘分析任务执行失败: ", [&] {
    return disk_growth::run_disk_growth_scan(&app, drive_letter, max_change_entries, app.services().cleaner,
                                             app.services().disk_growth);
  });
  if (result) {
    g_log.info("{} 全盘分析完成: {} 个目录变化，扫描 {} 个文件，耗时 {}ms", result->drive_letter,
               result->growth.entries.size(), result->total_files_scanned, result->scan_duration_ms);
  }
  return result;
}

Result<void> cancel_disk_growth_scan() {
  disk_growth::cancel_disk_growth_scan();
  return ok();
}

}  // namespace marsolin::commands
