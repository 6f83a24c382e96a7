#pragma once
#include <optional>
#include <string>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "system_slim/slim_status.h"
#include "system_slim/system_info.h"

namespace marsolin::commands {

// Command `get_system_info`.
system_slim::SystemInfo get_system_info();
// Command `check_admin_privilege`: whether the process token is elevated.
bool check_admin_privilege(ipc::AppHandle& app);
// Command `relaunch_as_admin`: true when the elevated copy started (this
// process then ends through `app` 300 ms later).
Result<bool> relaunch_as_admin(ipc::AppHandle& app);
// Commands `cleanup_winsxs` and `cleanup_winsxs_resetbase`: DISM's component
// cleanup, with "system-slim:progress" events; the result text.
Result<std::string> cleanup_winsxs(ipc::AppHandle& app);
Result<std::string> cleanup_winsxs_resetbase(ipc::AppHandle& app);
// Command `get_system_slim_status`: the five slimming items; starts the
// background component-store analysis when elevated.
system_slim::SystemSlimStatus get_system_slim_status(ipc::AppHandle& app, std::optional<bool> force_refresh);
// Commands `disable_hibernation` and `enable_hibernation`: powercfg with
// "system-slim:progress" events; the result text.
Result<std::string> disable_hibernation(ipc::AppHandle& app);
Result<std::string> enable_hibernation(ipc::AppHandle& app);
// Command `rebuild_search_index`: asks Windows Search to rebuild its index.
Result<std::string> rebuild_search_index(ipc::AppHandle& app);
// Command `open_virtual_memory_settings`: the dialog where the page file moves.
Result<void> open_virtual_memory_settings(ipc::AppHandle& app);

}  // namespace marsolin::commands
