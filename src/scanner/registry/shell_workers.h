#pragma once
// The registry work behind the shell-icon and context-menu commands, each
// run on the blocking pool by its command. Until a worker is built it
// answers "功能尚未实现: " and the name of the command it serves.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

inline constexpr const char* k_not_built_prefix = "功能尚未实现: ";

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
  // Handles every request in order; `backup_folder` is "reg_backups" of the
  // data directory.
  virtual Result<ContextMenuDeleteResult> delete_context_menu_entry(
      const std::vector<ContextMenuDeleteRequest>& requests, const std::filesystem::path& backup_folder);
};

}  // namespace marsolin::registry
