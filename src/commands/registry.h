#pragma once
// The registry residue commands (scan, backup and deletion, the backup
// folder) and the context-menu commands over their worker.
#include <vector>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/registry/records.h"

namespace marsolin::commands {

Result<registry::RegistryScanResult> scan_registry_redundancy(ipc::AppHandle& app);
Result<registry::RegistryDeleteResult> delete_registry_entries(ipc::AppHandle& app,
                                                               std::vector<registry::RegistryEntry> entries);
Result<void> open_registry_backup_dir(ipc::AppHandle& app);

Result<registry::ContextMenuScanResult> scan_context_menu(ipc::AppHandle& app);
Result<registry::ContextMenuDeleteResult> delete_context_menu_entries(
    ipc::AppHandle& app, std::vector<registry::ContextMenuDeleteRequest> entries);
Result<void> open_context_menu_backup_dir(ipc::AppHandle& app);

}  // namespace marsolin::commands
