#include "commands/leftovers.h"

#include "cleaner/leftover_whitelist_store.h"
#include "core/log.h"
#include "core/tasks.h"
#include "platform/recycle.h"
#include "platform/text.h"
#include "scanner/leftovers/app_leftovers.h"
#include "scanner/leftovers/folder_facts.h"
#include "scanner/leftovers/leftover_scan.h"
#include "scanner/leftovers/removal.h"

namespace marsolin::commands {
namespace {

const diag::Logger g_log("varnwick_lib::commands::leftovers");

}  // namespace

// Removal acts only where the scan looks, as the application's services
// place those roots.
scanner::leftovers::RootsSource leftover_removal_roots(ipc::AppHandle& app) {
  return [&app] {
    std::vector<std::string> out;
    for (const auto& root : scanner::leftovers::leftover_scan_roots(leftover_scan_services(app))) {
      out.push_back(platform::to_utf8(root.path.native()));
    }
    return out;
  };
}

scanner::leftovers::LeftoverScanServices leftover_scan_services(ipc::AppHandle& app) {
  scanner::leftovers::LeftoverScanServices services = app.services().leftovers;
  if (!services.data_directory) {
    services.data_directory = [&app] { return app.services().data_directory().current(); };
  }
  return services;
}

Result<scanner::leftovers::LeftoverScanResult> scan_uninstall_leftovers(ipc::AppHandle& app,
                                                                        std::optional<bool> deep_scan) {
  g_log.info("开始扫描卸载残留... 深度扫描: {}", deep_scan.value_or(false) ? "true" : "false");
  auto result = tasks::run_blocking("扫描任务失败: ", [&app] {
    auto services = leftover_scan_services(app);
    return scanner::leftovers::run_leftover_scan(services, [&app]() -> Result<scanner::leftovers::Whitelist> {
      auto dir = app.services().cleaner.data_directory();
      if (!dir) return std::move(dir).take_error();
      return scanner::load_leftover_whitelist(*dir);
    });
  });
  if (result) {
    g_log.info("卸载残留扫描完成: 发现 {} 个残留, 总大小 {} 字节", result->leftovers.size(), result->total_size);
  }
  return result;
}

Result<std::vector<scanner::LeftoverWhitelistEntry>> list_leftover_whitelist(ipc::AppHandle& app) {
  return tasks::run_blocking(
      "读取卸载残留白名单任务失败: ", [&app]() -> Result<std::vector<scanner::LeftoverWhitelistEntry>> {
        auto dir = app.services().cleaner.data_directory();
        if (!dir) return std::move(dir).take_error();
        return scanner::load_leftover_whitelist(*dir);
      });
}

Result<scanner::LeftoverWhitelistEntry> add_leftover_whitelist_entry(ipc::AppHandle& app, std::string path) {
  return tasks::run_blocking(
      "添加卸载残留白名单任务失败: ", [&app, &path]() -> Result<scanner::LeftoverWhitelistEntry> {
        auto dir = app.services().cleaner.data_directory();
        if (!dir) return std::move(dir).take_error();
        return scanner::add_to_whitelist(*dir, path);
      });
}

Result<void> remove_leftover_whitelist_entry(ipc::AppHandle& app, std::string path) {
  return tasks::run_blocking("移除卸载残留白名单任务失败: ", [&app, &path]() -> Result<void> {
    auto dir = app.services().cleaner.data_directory();
    if (!dir) return std::move(dir).take_error();
    return scanner::remove_from_whitelist(*dir, path);
  });
}

Result<scanner::leftovers::LeftoverDeleteResult> delete_leftover_folders(ipc::AppHandle& app,
                                                                         std::vector<std::string> paths) {
  g_log.info("开始删除 {} 个卸载残留文件夹...", paths.size());
  auto result = tasks::run_blocking("删除任务失败: ", [&app, &paths] {
    return scanner::leftovers::delete_leftover_paths(app.services().cleaner, paths, leftover_removal_roots(app));
  });
  if (result) {
    g_log.info("卸载残留删除完成: 成功 {}, 失败 {}", result->deleted_count, result->failed_paths.size());
  }
  return result;
}

Result<scanner::leftovers::LeftoverDeleteResult> recycle_leftover_folders(ipc::AppHandle& app,
                                                                          std::vector<std::string> paths) {
  return tasks::run_blocking("移入回收站任务失败: ", [&app, &paths] {
    return scanner::leftovers::recycle_leftover_paths(app.services().cleaner, paths, platform::real_recycler(),
                                                      leftover_removal_roots(app));
  });
}

Result<std::vector<scanner::leftovers::LeftoverItem>> scan_leftovers_for_app(ipc::AppHandle& app, std::string app_name,
                                                                             std::string install_location) {
  return tasks::run_blocking("扫描该应用的残留失败: ", [&app, &app_name, &install_location] {
    scanner::leftovers::AppLeftoverScan with;
    with.services = leftover_scan_services(app);
    return scanner::leftovers::scan_app_leftovers(app_name, install_location, with);
  });
}

}  // namespace marsolin::commands
