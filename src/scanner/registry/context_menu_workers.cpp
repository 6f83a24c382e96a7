#include "scanner/registry/context_menu_delete.h"
#include "scanner/registry/context_menu_scan.h"
#include "scanner/registry/shell_workers.h"

namespace marsolin::registry {

Result<ContextMenuScanResult> ShellCleanupWorkers::scan_context_menu_entries() {
  return registry::scan_context_menu_entries(process_program_lookup());
}

Result<ContextMenuDeleteResult> ShellCleanupWorkers::delete_context_menu_entry(
    const std::vector<ContextMenuDeleteRequest>& requests, const ContextMenuBackupPlaces& places) {
  ContextMenuDeleteContext context;
  context.backup_folder = places.folder;
  context.machine_backup_folder = places.machine_folder;
  context.user_keys_in_folder = places.user_keys_in_folder;
  return delete_context_menu_entries(requests, context);
}

}  // namespace marsolin::registry
