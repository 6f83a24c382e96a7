#include "commands/system.h"

#include "commands/tool_access.h"
#include "core/log.h"
#include "core/tasks.h"
#include "platform/tool_lookup.h"
#include "system_slim/elevation.h"
#include "system_slim/hibernation.h"
#include "system_slim/page_file.h"
#include "system_slim/search_index.h"

namespace marsolin::commands {
namespace {
const diag::Logger g_log("varnwick_lib::commands::system");

Result<std::string> clean_component_store(ipc::AppHandle& app, bool reset_base) {
  auto& store = app.services().component_store;
  if (!store) return err("组件存储服务不可用");
  return store->cleanup(app, reset_base, system_slim::is_process_elevated(app.services().system()));
}
Result<std::string> switch_hibernation(ipc::AppHandle& app, bool enable) {
  system_slim::HibernationSwitch how;
  how.facts = &app.services().system();
  // Without the system folders powercfg is not started: the switch then fails with the reason.
  auto tools = tools_of(app);
  if (tools) how.tools = tools->get();
  return system_slim::set_hibernation(app, how, enable);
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

system_slim::SystemSlimStatus get_system_slim_status(ipc::AppHandle& app, std::optional<bool> force_refresh) {
  bool is_admin = system_slim::is_process_elevated(app.services().system());
  return system_slim::system_slim_status(app.services().component_store.get(), app.shared_from_this(), is_admin,
                                         force_refresh.value_or(false));
}

Result<std::string> disable_hibernation(ipc::AppHandle& app) { return switch_hibernation(app, false); }

Result<std::string> enable_hibernation(ipc::AppHandle& app) { return switch_hibernation(app, true); }

Result<std::string> rebuild_search_index(ipc::AppHandle& app) {
  platform::SystemFacts& facts = app.services().system();
  return tasks::run_blocking("任务执行失败: ", [&facts] {
    return system_slim::rebuild_system_index(facts, platform::windows_search_catalogs());
  });
}

Result<void> open_virtual_memory_settings(ipc::AppHandle& app) {
  auto tools = tools_of(app);
  if (!tools) return err("无法打开系统设置: " + tools.error());
  return system_slim::open_virtual_memory_settings(app.services().system(), **tools);
}

}  // namespace marsolin::commands
