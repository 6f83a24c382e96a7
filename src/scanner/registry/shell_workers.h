#pragma once
// The registry work behind the shell-icon and context-menu commands, each
// run on the blocking pool by its command. Until a worker is built it
// answers "功能尚未实现: " and the name of the command it serves.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

inline constexpr const char* k_not_built_prefix = "功能尚未实现: ";

// Where the context-menu backups go.
struct ContextMenuBackupPlaces {
  std::filesystem::path folder;  // "reg_backups" of the data directory
  // Elevated: the admin-only home's folder for a machine key's backup, or
  // why the home cannot be trusted; none when not elevated.
  std::optional<Result<std::filesystem::path>> machine_folder;
  // Elevated in the desktop user's own hive: an HKCU key's backup is kept
  // in `folder`, as an unelevated run keeps it.
  bool user_keys_in_folder = false;
};

class ShellCleanupWorkers {
 public:
  virtual ~ShellCleanupWorkers() = default;

  virtual Result<std::vector<ShellIconEntry>> scan_shell_icon_entries() {
    return err(std::string(k_not_built_prefix) + "scan_shell_icons");
  }
  virtual Result<ShellIconOperationResult> remove_shell_icon_entry(const ShellIconTarget&, std::uint8_t /*mode*/) {
    return err(std::string(k_not_built_prefix) + "remove_shell_icon");
  }
  virtual Result<ShellIconOperationResult> unlock_shell_icon_entry(const ShellIconTarget&) {
    return err(std::string(k_not_built_prefix) + "unlock_shell_icon");
  }
  virtual Result<ShellIconOperationResult> restore_shell_icon_entry(const ShellIconTarget&) {
    return err(std::string(k_not_built_prefix) + "restore_shell_icon");
  }
  // The context-menu work on the running system (context_menu_workers.cpp).
  virtual Result<ContextMenuScanResult> scan_context_menu_entries();
  // Handles every request in order, each backed up as `places` say.
  virtual Result<ContextMenuDeleteResult> delete_context_menu_entry(
      const std::vector<ContextMenuDeleteRequest>& requests, const ContextMenuBackupPlaces& places);
};

}  // namespace marsolin::registry
