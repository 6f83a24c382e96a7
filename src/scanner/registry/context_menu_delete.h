#pragma once
// Deleting context-menu entries: only direct children of the scanned
// locations, a handler only once its server file is gone, and every key only
// after the program has copied it itself (no tool) into a .reg file of its
// own: elevated, a machine key's file goes into the admin-only home, an HKCU
// key of the user's own hive beside the others in the data directory.
#include <filesystem>
#include <functional>
#include <vector>

#include "core/result.h"
#include "platform/local_time.h"
#include "scanner/registry/context_menu_program.h"
#include "scanner/registry/records.h"
#include "scanner/registry/shell_workers.h"

namespace marsolin::registry {

struct ContextMenuDeleteContext {
  std::filesystem::path backup_folder;  // "reg_backups" of the data directory
  // Elevated (see ContextMenuBackupPlaces): the home's folder for a machine
  // key's backup, and whether an HKCU key's stays in `backup_folder`.
  std::optional<Result<std::filesystem::path>> machine_backup_folder;
  bool user_keys_in_folder = false;
  std::function<platform::LocalTime()> now = platform::local_now;
  // Told once after a batch that deleted something (none: the shell).
  std::function<void()> notify_shell;
  ProgramLookup lookup = process_program_lookup();
};

// One request: its detail, refused, failed or deleted.
ContextMenuDeleteDetail delete_context_menu_entry(const ContextMenuDeleteRequest& request,
                                                  const ContextMenuDeleteContext& context);

// Every request in order; one failure never stops the others.
ContextMenuDeleteResult delete_context_menu_entries(const std::vector<ContextMenuDeleteRequest>& requests,
                                                    const ContextMenuDeleteContext& context);

}  // namespace marsolin::registry
