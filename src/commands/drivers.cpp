#include "commands/drivers.h"

#include "core/tasks.h"
#include "system_slim/shortcuts.h"

namespace marsolin::commands {
namespace {

const char* k_unavailable = "驱动清理服务不可用";

std::filesystem::path backup_root(ipc::AppHandle& app) {
  return driver_cleanup::driver_backup_root(app.services().data_directory().current());
}

}  // namespace

Result<driver_cleanup::DriverScanResult> scan_old_drivers(ipc::AppHandle& app) {
  auto drivers = app.services().drivers;
  if (!drivers) return err(k_unavailable);
  auto& facts = app.services().system();
  return tasks::run_blocking("驱动扫描任务失败: ", [drivers, &facts] { return drivers->scan_driver_packages(facts); });
}

Result<driver_cleanup::DriverDeleteResult> delete_old_drivers(ipc::AppHandle& app,
                                                              std::vector<std::string> published_names) {
  auto drivers = app.services().drivers;
  if (!drivers) return err(k_unavailable);
  auto& facts = app.services().system();
  auto root = backup_root(app);
  return tasks::run_blocking("驱动清理任务失败: ", [drivers, &facts, root, names = std::move(published_names)] {
    return drivers->delete_driver_packages(facts, root, names);
  });
}

Result<driver_cleanup::DriverRestoreResult> restore_all_driver_backups(ipc::AppHandle& app) {
  auto drivers = app.services().drivers;
  if (!drivers) return err(k_unavailable);
  auto& facts = app.services().system();
  auto root = backup_root(app);
  return tasks::run_blocking("驱动恢复任务失败: ",
                             [drivers, &facts, root] { return drivers->restore_driver_backups(facts, root); });
}

Result<void> open_driver_backup_dir(ipc::AppHandle& app) {
  auto root = driver_cleanup::ensure_driver_backup_dir(backup_root(app));
  if (!root) return std::move(root).take_error();
  return system_slim::open_in_folder(app.services().system(), *root);
}

}  // namespace marsolin::commands
