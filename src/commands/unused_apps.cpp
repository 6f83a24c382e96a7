#include "commands/unused_apps.h"

#include "core/tasks.h"
#include "installed_apps/uninstall.h"

namespace marsolin::commands {

Result<std::vector<installed_apps::InstalledProgram>> scan_unused_apps() {
  return tasks::run_blocking("扫描任务异常: ", [] {
    return installed_apps::list_installed_programs(installed_apps::real_uninstall_registry());
  });
}

Result<std::string> run_uninstall(ipc::AppHandle& app, std::string app_id) {
  auto entry = tasks::run_blocking("读取注册表失败: ", [&app_id] {
    return installed_apps::find_uninstall_entry(installed_apps::real_uninstall_registry(), app_id);
  });
  if (!entry) return std::move(entry).take_error();
  auto& facts = app.services().system();
  return installed_apps::start_uninstall(facts, installed_apps::uninstaller_search_folders(facts), *entry);
}

bool is_app_removed(std::string app_id) {
  return installed_apps::is_app_removed(installed_apps::real_uninstall_registry(), app_id);
}

Result<void> remove_stale_entry(ipc::AppHandle& app, std::string app_id) {
  auto folder = app.services().data_directory().current() / L"reg_backups" / L"uninstall";
  return installed_apps::remove_stale_entry(installed_apps::real_uninstall_registry(), app_id, folder);
}

}  // namespace marsolin::commands
