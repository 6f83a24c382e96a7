#include "commands/junk_scan.h"

#include <algorithm>

#include "core/log.h"
#include "core/tasks.h"

namespace marsolin::commands {
namespace {
const diag::Logger g_log("varnwick_lib::commands::scan");
namespace junk = scanner::junk;
constexpr std::size_t k_quick_scan_depth = 10;
}  // namespace

Result<std::vector<junk::CategoryInfo>> get_categories() { return junk::category_infos(); }

std::vector<junk::CleanupCategory> requested_categories(const std::optional<ScanRequest>& request) {
  const auto& all = junk::all_categories();
  if (!request || !request->categories) return {all.begin(), all.end()};
  std::vector<junk::CleanupCategory> chosen;
  for (auto c : all) {
    const auto& names = *request->categories;
    if (std::find(names.begin(), names.end(), junk::display_name(c)) != names.end()) chosen.push_back(c);
  }
  if (chosen.empty()) return {all.begin(), all.end()};
  return chosen;
}

Result<junk::JunkScanResult> scan_junk_files(std::optional<ScanRequest> request) {
  g_log.info("开始扫描垃圾文件");
  auto result = tasks::run_blocking("扫描任务异常: ", [&] {
    junk::ScanEngine engine{requested_categories(request), k_quick_scan_depth};
    return junk::scan_categories_parallel(engine);
  });
  if (result) g_log.info("扫描完成: {} 个文件, {} 字节", result->total_file_count, result->total_size);
  return result;
}

Result<junk::CategoryResult> scan_category(std::string category_name) {
  g_log.info("扫描分类: {}", category_name);
  return tasks::run_blocking("扫描任务异常: ", [&]() -> Result<junk::CategoryResult> {
    auto category = junk::category_by_display_name(category_name);
    if (!category) return err("未知分类: " + category_name);
    const auto& all = junk::all_categories();
    junk::ScanEngine engine{{all.begin(), all.end()}, k_quick_scan_depth};
    return junk::scan_category_files(engine, *category);
  });
}

}  // namespace marsolin::commands

#include "scanner/junk/deep_junk_progress.h"
#include "scanner/junk/deep_junk_scan.h"
#include "scanner/junk/deep_junk_sessions.h"

namespace marsolin::commands {

Result<junk::DeepJunkScanResult> scan_deep_junk_files(ipc::AppHandle& app, std::optional<std::uint32_t> max_depth) {
  g_log.info("开始深度扫描垃圾文件");
  junk::deep_scan_cancelled().store(false);
  junk::deep_scan_max_depth().store(junk::deep_scan_depth_for(max_depth));
  auto scanned = tasks::run_blocking("深度扫描任务异常: ", [&] { return junk::run_deep_junk_scan(&app); });
  if (!scanned) return scanned;
  return junk::deep_scan_sessions().store(std::move(*scanned));
}

Result<junk::CategoryResult> get_deep_junk_category_page(std::string scan_id, std::string category_name,
                                                         std::uint64_t offset, std::optional<std::uint64_t> limit) {
  return junk::deep_scan_sessions().page(scan_id, category_name, offset, limit.value_or(junk::k_first_page));
}

Result<void> cancel_deep_junk_scan() {
  junk::cancel_deep_junk_scan();
  return ok();
}

}  // namespace marsolin::commands
