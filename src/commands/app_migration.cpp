#include "commands/app_migration.h"

#include "core/tasks.h"
#include "scanner/leftovers/move_check.h"

namespace marsolin::commands {

Result<std::vector<installed_apps::MigratableApp>> scan_installed_apps_cmd() {
  return tasks::run_blocking("扫描已安装软件失败: ", [] { return scanner::leftovers::scan_migratable_apps(); });
}

}  // namespace marsolin::commands
