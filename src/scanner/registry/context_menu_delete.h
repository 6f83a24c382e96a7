#pragma once
// Deleting context-menu entries: only direct children of the scanned
// locations, a handler only once its server file is gone, and every key only
// after reg has exported it into a backup file of its own.
#include <filesystem>
#include <functional>
#include <vector>

#include "core/result.h"
#include "platform/local_time.h"
#include "scanner/registry/context_menu_program.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

struct ContextMenuDeleteContext {
  std::filesystem::path backup_folder;  // "reg_backups" of the data directory
  // reg.exe by its absolute path (none: the system folder's).
  std::function<Result<std::filesystem::path>()> reg_tool;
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
