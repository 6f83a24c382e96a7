#include "commands/app_migration.h"

#include "core/tasks.h"

namespace marsolin::commands {

Result<std::vector<installed_apps::MigratableApp>> scan_installed_apps_cmd() {
  // The listing of movable programs is not built yet: no program qualifies.
  return tasks::run_blocking("扫描已安装软件失败: ", [] { return std::vector<installed_apps::MigratableApp>{}; });
}

}  // namespace marsolin::commands
