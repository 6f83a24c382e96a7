#include "commands/hotspot.h"

#include <algorithm>

#include "disk_health/drive_info.h"
#include "core/log.h"
#include "core/tasks.h"
#include "scanner/hotspot/hotspot.h"
#include "scanner/hotspot/hotspot_progress.h"

namespace marsolin::commands {
namespace {
const diag::Logger g_log("varnwick_lib::commands::hotspot");
namespace hs = scanner::hotspot;
}  // namespace

Result<hs::HotspotScanResult> scan_hotspot(ipc::AppHandle& app, std::optional<std::uint64_t> top_n,
                                           std::optional<bool> full_scan, std::optional<std::uint64_t> max_depth,
                                           std::optional<std::uint64_t> size_threshold_mb,
                                           std::optional<bool> ignore_system_dirs,
                                           std::optional<std::string> drive_letter) {
  hs::HotspotScanSettings settings;
  settings.full_scan = full_scan.value_or(false);
  std::uint64_t n = top_n.value_or(settings.full_scan ? 80 : 50);
  std::uint64_t depth = max_depth.value_or(3);
  std::uint64_t threshold = size_threshold_mb ? (*size_threshold_mb << 20) : 52'428'800;
  settings.ignore_system_dirs = ignore_system_dirs.value_or(true);
  auto letter = disk_health::parse_drive_letter_arg(drive_letter);
  if (!letter) return std::move(letter).take_error();

  if (settings.full_scan) {
    g_log.info("开始 {} 盘深度扫描，Top {}，最大深度 {}，阈值 {}MB，忽略系统目录: {}", *letter, n, depth,
               threshold >> 20, settings.ignore_system_dirs);
    hs::hotspot_cancel_flag().exchange(false);
  } else {
    g_log.info("开始扫描 AppData 目录，Top {}，展示深度 {}，阈值 {}MB", n, depth, threshold >> 20);
  }

  auto result = tasks::run_blocking("扫描任务执行失败: ", [&]() -> Result<hs::HotspotScanResult> {
    settings.top_n = static_cast<std::size_t>(std::min<std::uint64_t>(n, SIZE_MAX));
    settings.max_depth = static_cast<std::size_t>(std::clamp<std::uint64_t>(depth, 2, 4));
    settings.size_threshold = std::max<std::uint64_t>(threshold, 1'048'576);
    settings.drive_letter = *letter;
    settings.walk_depth = hs::HotspotScanSettings::k_walk_depth;
    auto scanned = hs::scan_hotspot_folders(settings, &app);
    if (!scanned) g_log.warn("大目录扫描失败: {}", scanned.error());
    return scanned;
  });
  if (result) {
    g_log.info("大目录扫描完成: {} 个目录，耗时 {}ms，扫描范围总大小 {} bytes，深度扫描: {}", result->entries.size(),
               result->scan_duration_ms, result->scanned_total_size, result->is_full_scan);
  }
  return result;
}

Result<void> cancel_hotspot_scan() {
  hs::cancel_hotspot_scan();
  return ok();
}

Result<hs::HotspotScanResult> scan_path_direct(std::string path) {
  g_log.info("路径钻取扫描: {}", path);
  auto result = tasks::run_blocking("路径钻取扫描任务执行失败: ", [&]() -> Result<hs::HotspotScanResult> {
    auto scanned = hs::scan_hotspot_path(path);
    if (!scanned) g_log.warn("路径钻取扫描失败: {}", scanned.error());
    return scanned;
  });
  if (result) g_log.info("路径钻取扫描完成: {} 个子目录，耗时 {}ms", result->entries.size(), result->scan_duration_ms);
  return result;
}

}  // namespace marsolin::commands

namespace marsolin::commands {

Result<scanner::DirectoryCleanupResult> cleanup_directory_contents(ipc::AppHandle& app, std::string path) {
  g_log.info("开始清理目录内容: {}", path);
  auto result = tasks::run_blocking("清理任务执行失败: ",
                                    [&] { return scanner::clear_folder_contents(app.services().cleaner, path); });
  if (result) {
    g_log.info("目录清理完成: 删除 {} 项，失败 {} 项，释放 {} 字节", result->deleted_count, result->failed_count,
               result->freed_size);
  }
  return result;
}

}  // namespace marsolin::commands
