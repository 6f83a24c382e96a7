#pragma once
// Commands that open a Windows tool or place and answer at once, through the
// application's system facts.
#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/registry/shell_menu_items.h"

namespace marsolin::commands {

Result<void> open_disk_cleanup(ipc::AppHandle& app);
Result<void> open_file(ipc::AppHandle& app, const std::string& path);
Result<void> open_in_folder(ipc::AppHandle& app, const std::string& path);
Result<void> open_recycle_bin(ipc::AppHandle& app);
Result<void> open_startup_manager(ipc::AppHandle& app);
Result<void> open_storage_settings(ipc::AppHandle& app);

// The user's shell verbs and their on/off switch.
std::vector<registry::ShellMenuItem> scan_shell_menu_items();
Result<void> toggle_shell_menu_item(const std::string& location, bool enabled);

}  // namespace marsolin::commands
