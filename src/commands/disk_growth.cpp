#include "commands/disk_growth.h"

#include "core/log.h"
#include "core/tasks.h"
#include "disk_growth/growth_report.h"
#include "platform/text.h"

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

Result<disk_growth::GrowthFileDetails> get_disk_growth_file_details(ipc::AppHandle& app, std::string path,
                                                                    std::optional<std::uint64_t> offset,
                                                                    std::optional<std::uint64_t> limit,
                                                                    std::optional<std::string> drive_letter) {
  disk_growth::DetailRequest request{std::move(drive_letter), std::move(path), offset, limit};
  return tasks::run_blocking("读取文件级变化明细失败: ", [&]() -> Result<disk_growth::GrowthFileDetails> {
    auto data_dir = app.services().cleaner.data_directory();
    if (!data_dir) return std::move(data_dir).take_error();
    return disk_growth::growth_file_details(*data_dir, request);
  });
}

Result<disk_growth::GrowthDirectoryDetails> get_disk_growth_directory_details(ipc::AppHandle& app, std::string path,
                                                                              std::optional<std::uint64_t> offset,
                                                                              std::optional<std::uint64_t> limit,
                                                                              std::optional<std::string> drive_letter) {
  disk_growth::DetailRequest request{std::move(drive_letter), std::move(path), offset, limit};
  return tasks::run_blocking("读取目录级变化明细失败: ", [&]() -> Result<disk_growth::GrowthDirectoryDetails> {
    auto data_dir = app.services().cleaner.data_directory();
    if (!data_dir) return std::move(data_dir).take_error();
    return disk_growth::growth_directory_details(*data_dir, request);
  });
}

Result<disk_growth::GrowthExportTree> get_disk_growth_export_tree(ipc::AppHandle& app, std::vector<std::string> paths,
                                                                  std::optional<std::uint64_t> max_depth,
                                                                  std::optional<std::string> drive_letter) {
  return tasks::run_blocking("读取 HTML 导出目录明细失败: ", [&]() -> Result<disk_growth::GrowthExportTree> {
    auto data_dir = app.services().cleaner.data_directory();
    if (!data_dir) return std::move(data_dir).take_error();
    return disk_growth::growth_export_tree(*data_dir, paths, max_depth, drive_letter);
  });
}

Result<Json> save_disk_growth_html(ipc::AppHandle& app, std::string content, std::string default_file_name,
                                   std::string dialog_title) {
  if (content.empty()) return err("导出的 HTML 内容为空");
  auto* pickers = app.pickers();
  if (!pickers) return Json(nullptr);
  auto chosen = pickers->save_file({std::move(dialog_title), std::move(default_file_name), "HTML 文件", "html"});
  if (!chosen) return std::move(chosen).take_error();
  if (!*chosen) return Json(nullptr);
  auto saved = disk_growth::write_growth_report(std::filesystem::path(platform::to_wide(**chosen)), content,
                                                app.services().cleaner);
  if (!saved) return std::move(saved).take_error();
  g_log.info("磁盘空间变化 HTML 已保存: {}", *saved);
  return Json(*saved);
}

}  // namespace marsolin::commands
