#pragma once
// The shell-icon workers behind the commands, over the program's data
// directory; the context-menu work goes to the workers handed in
// (none: those that answer they are not built yet).
#include <filesystem>
#include <functional>
#include <memory>

#include "cleaner/cleaner_services.h"
#include "scanner/registry/command_path.h"
#include "scanner/registry/shell_icon_backup.h"
#include "scanner/registry/shell_icon_removal.h"
#include "scanner/registry/shell_workers.h"

namespace marsolin::registry {

struct ShellIconPlaces {
  // The current data directory, read at every call (the user may move it).
  std::function<Result<std::filesystem::path>()> data_directory;
  cleaner::CleanerServices cleaner;
  EnvironmentLookup environment;     // none: the process's own
  std::function<std::string()> now;  // none: the local time now
  ShellIconChangeSeams seams;        // none: the real shell
  // Elevated (none otherwise): where backups of keys outside the desktop
  // user's own hive live, the admin-only home.
  std::function<Result<std::filesystem::path>()> machine_folder = {};
  // Elevated: whether HKCU is the desktop user's own hive, asked at each
  // call (none: it is).
  std::function<bool()> hkcu_is_users = {};
};

class ShellIconWorkers : public ShellCleanupWorkers {
 public:
  ShellIconWorkers(ShellIconPlaces places, std::shared_ptr<ShellCleanupWorkers> others);

  Result<std::vector<ShellIconEntry>> scan_shell_icon_entries() override;
  Result<ShellIconOperationResult> remove_shell_icon_entry(const ShellIconTarget& target, std::uint8_t mode) override;
  Result<ShellIconOperationResult> unlock_shell_icon_entry(const ShellIconTarget& target) override;
  Result<ShellIconOperationResult> restore_shell_icon_entry(const ShellIconTarget& target) override;

  Result<ContextMenuScanResult> scan_context_menu_entries() override;
  Result<ContextMenuDeleteResult> delete_context_menu_entry(const std::vector<ContextMenuDeleteRequest>& requests,
                                                            const ContextMenuBackupPlaces& places) override;

  // The backups over the data directory as it is now.
  Result<ShellIconBackups> backups() const;

 private:
  ShellIconPlaces places_;
  std::shared_ptr<ShellCleanupWorkers> others_;
};

}  // namespace marsolin::registry
