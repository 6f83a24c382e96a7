#pragma once
// Command bodies of the installed-programs screen: the list, starting an
// uninstaller, watching for its end and forgetting stale registrations.
#include <string>
#include <vector>

#include "core/result.h"
#include "installed_apps/installed_programs.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<std::vector<installed_apps::InstalledProgram>> scan_unused_apps();
Result<std::string> run_uninstall(ipc::AppHandle& app, std::string app_id);
bool is_app_removed(std::string app_id);
// The key is backed up into the data directory's "reg_backups\\uninstall" first.
Result<void> remove_stale_entry(ipc::AppHandle& app, std::string app_id);

}  // namespace marsolin::commands
