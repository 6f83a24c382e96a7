#pragma once
// The shell-icon commands: the scan, and removal, unlock and restore of one
// entry, each of the three leaving a line in the operation log.
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/registry/records.h"

namespace marsolin::commands {

Result<std::vector<registry::ShellIconEntry>> scan_shell_icons(ipc::AppHandle& app);
Result<registry::ShellIconOperationResult> remove_shell_icon(ipc::AppHandle& app, registry::ShellIconTarget target,
                                                             std::uint8_t mode);
Result<registry::ShellIconOperationResult> unlock_shell_icon(ipc::AppHandle& app, registry::ShellIconTarget target);
Result<registry::ShellIconOperationResult> restore_shell_icon(ipc::AppHandle& app, registry::ShellIconTarget target);
// Creates the shell-icon backup folder when missing and shows it in Explorer.
Result<void> open_shell_icon_backup_dir(ipc::AppHandle& app);
// The operation log in Notepad (created empty when missing).
Result<void> open_shell_icon_log(ipc::AppHandle& app);
// The registry editor at the entry's key: "LastKey" written, a running editor ended, a new one started.
Result<void> open_shell_icon_registry(ipc::AppHandle& app, registry::ShellIconTarget target);
// Asks Explorer to read its namespace again; nothing is ended or started.
Result<void> restart_explorer(ipc::AppHandle& app);

}  // namespace marsolin::commands
