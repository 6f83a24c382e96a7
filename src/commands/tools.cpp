#include "commands/tools.h"

#include "commands/tool_access.h"
#include "system_slim/shortcuts.h"

namespace marsolin::commands {

Result<void> open_disk_cleanup(ipc::AppHandle& app) {
  auto tools = tools_of(app);
  if (!tools) return err("无法启动磁盘清理工具: " + tools.error());
  return system_slim::open_disk_cleanup(app.services().system(), **tools);
}
Result<void> open_file(ipc::AppHandle& app, const std::string& path) {
  return system_slim::open_file(app.services().system(), path);
}
Result<void> open_in_folder(ipc::AppHandle& app, const std::string& path) {
  return system_slim::open_in_folder(app.services().system(), path);
}
Result<void> open_recycle_bin(ipc::AppHandle& app) { return system_slim::open_recycle_bin(app.services().system()); }
Result<void> open_startup_manager(ipc::AppHandle& app) {
  auto tools = tools_of(app);
  if (!tools) return err("无法打开启动项管理器: " + tools.error());
  return system_slim::open_startup_manager(app.services().system(), **tools);
}
Result<void> open_storage_settings(ipc::AppHandle& app) {
  return system_slim::open_storage_settings(app.services().system());
}

std::vector<registry::ShellMenuItem> scan_shell_menu_items() { return registry::scan_shell_menu_items(); }
Result<void> toggle_shell_menu_item(const std::string& location, bool enabled) {
  return registry::toggle_shell_menu_item(location, enabled);
}

}  // namespace marsolin::commands
