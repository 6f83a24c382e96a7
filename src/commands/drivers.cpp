#include "commands/drivers.h"

#include "commands/tool_access.h"
#include "core/tasks.h"
#include "system_slim/shortcuts.h"

namespace marsolin::commands {
namespace {

const char* k_unavailable = "驱动清理服务不可用";

// Where an earlier version kept its driver backups: the data folder, which
// the user can change. The restore still reads its list.
std::filesystem::path earlier_backup_root(ipc::AppHandle& app) {
  return driver_cleanup::driver_backup_root(app.services().data_directory().current());
}

// Elevated, the backups and pnputil's reports live in the admin-only home;
// the backups in a folder of it no one else may even read.
// Unelevated there is nothing to keep: the deletion and the restore refuse
// before they look, and the home is never made by a user's token.
Result<driver_cleanup::DriverFolders> driver_folders(ipc::AppHandle& app) {
  if (!app.services().system().is_elevated()) return driver_cleanup::DriverFolders{};
  auto home = app.services().home();
  auto backups = home->sealed_subfolder(L"driver_backups");
  if (!backups) return std::move(backups).take_error();
  auto reports = tool_report_folder(app);
  if (!reports) return std::move(reports).take_error();
  return driver_cleanup::DriverFolders{*backups, *reports};
}

}  // namespace

Result<driver_cleanup::DriverScanResult> scan_old_drivers(ipc::AppHandle& app) {
  auto drivers = app.services().drivers;
  if (!drivers) return err(k_unavailable);
  auto& facts = app.services().system();
  auto reports = tool_report_folder(app);
  if (!reports) return std::move(reports).take_error();
  return tasks::run_blocking("驱动扫描任务失败: ", [drivers, &facts, reports = *reports] {
    return drivers->scan_driver_packages(facts, reports);
  });
}

Result<driver_cleanup::DriverDeleteResult> delete_old_drivers(ipc::AppHandle& app,
                                                              std::vector<std::string> published_names) {
  auto drivers = app.services().drivers;
  if (!drivers) return err(k_unavailable);
  auto& facts = app.services().system();
  auto folders = driver_folders(app);
  if (!folders) return std::move(folders).take_error();
  return tasks::run_blocking("驱动清理任务失败: ",
                             [drivers, &facts, folders = *folders, names = std::move(published_names)] {
                               return drivers->delete_driver_packages(facts, folders, names);
                             });
}

Result<driver_cleanup::DriverRestoreResult> restore_all_driver_backups(ipc::AppHandle& app) {
  auto drivers = app.services().drivers;
  if (!drivers) return err(k_unavailable);
  auto& facts = app.services().system();
  auto folders = driver_folders(app);
  if (!folders) return std::move(folders).take_error();
  auto earlier = earlier_backup_root(app);
  return tasks::run_blocking("驱动恢复任务失败: ", [drivers, &facts, folders = *folders, earlier] {
    return drivers->restore_driver_backups(facts, folders, earlier);
  });
}

Result<void> open_driver_backup_dir(ipc::AppHandle& app) {
  auto folders = driver_folders(app);
  if (!folders) return std::move(folders).take_error();
  auto shown = folders->backups.empty() ? earlier_backup_root(app) : folders->backups;
  auto root = driver_cleanup::ensure_driver_backup_dir(shown);
  if (!root) return std::move(root).take_error();
  return system_slim::open_in_folder(app.services().system(), *root);
}

}  // namespace marsolin::commands
