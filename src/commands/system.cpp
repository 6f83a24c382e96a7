#include "commands/system.h"

#include "core/log.h"
#include "system_slim/elevation.h"

namespace marsolin::commands {
namespace {
const diag::Logger g_log("varnwick_lib::commands::system");

Result<std::string> clean_component_store(ipc::AppHandle& app, bool reset_base) {
  auto& store = app.services().component_store;
  if (!store) return err("组件存储服务不可用");
  return store->cleanup(app, reset_base, system_slim::is_process_elevated(app.services().system()));
}
}  // namespace

system_slim::SystemInfo get_system_info() {
  g_log.info("获取系统信息");
  return system_slim::read_system_info();
}

bool check_admin_privilege(ipc::AppHandle& app) { return system_slim::is_process_elevated(app.services().system()); }

Result<bool> relaunch_as_admin(ipc::AppHandle& app) {
  std::shared_ptr<ipc::AppHandle> keep = app.shared_from_this();
  return system_slim::relaunch_elevated(app.services().system(), [keep](int code) { keep->exit(code); });
}

Result<std::string> cleanup_winsxs(ipc::AppHandle& app) { return clean_component_store(app, false); }

Result<std::string> cleanup_winsxs_resetbase(ipc::AppHandle& app) { return clean_component_store(app, true); }

}  // namespace marsolin::commands
