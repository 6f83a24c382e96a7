#include "commands/system.h"

#include "core/log.h"
#include "system_slim/elevation.h"

namespace marsolin::commands {
namespace {
const diag::Logger g_log("varnwick_lib::commands::system");
}

system_slim::SystemInfo get_system_info() {
  g_log.info("获取系统信息");
  return system_slim::read_system_info();
}

bool check_admin_privilege(ipc::AppHandle& app) { return system_slim::is_process_elevated(app.services().system()); }

Result<bool> relaunch_as_admin(ipc::AppHandle& app) {
  std::shared_ptr<ipc::AppHandle> keep = app.shared_from_this();
  return system_slim::relaunch_elevated(app.services().system(), [keep](int code) { keep->exit(code); });
}

}  // namespace marsolin::commands
