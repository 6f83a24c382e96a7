#include "scanner/registry/shell_icon_workers.h"

#include "scanner/registry/residue_scan.h"
#include "scanner/registry/shell_icon_scan.h"

namespace marsolin::registry {

ShellIconWorkers::ShellIconWorkers(ShellIconPlaces places, std::shared_ptr<ShellCleanupWorkers> others)
    : places_(std::move(places)), others_(others ? std::move(others) : std::make_shared<ShellCleanupWorkers>()) {
  if (!places_.environment) places_.environment = process_environment();
}

Result<ShellIconBackups> ShellIconWorkers::backups() const {
  if (!places_.data_directory) return err("数据目录不可用");
  auto data = places_.data_directory();
  if (!data) return std::move(data).take_error();
  return ShellIconBackups(ShellIconBackupPlaces{shell_icon_backup_dir(*data), places_.cleaner, places_.now,
                                                places_.machine_folder,
                                                places_.hkcu_is_users ? places_.hkcu_is_users() : true});
}

Result<std::vector<ShellIconEntry>> ShellIconWorkers::scan_shell_icon_entries() {
  // Without a data directory no backup can be read: unpinned entries then
  // have none, and the scan still answers.
  auto backups = this->backups();
  ShellIconBackups readable = backups ? std::move(*backups) : ShellIconBackups(ShellIconBackupPlaces{});
  return registry::scan_shell_icon_entries(readable, places_.environment);
}

Result<ShellIconOperationResult> ShellIconWorkers::remove_shell_icon_entry(const ShellIconTarget& target,
                                                                           std::uint8_t mode) {
  if (mode != 1 && mode != 2) return err("不支持的清理模式");
  auto backups = this->backups();
  if (!backups) return std::move(backups).take_error();
  return ShellIconChanges(*backups, places_.environment, places_.seams).remove(target, mode);
}

Result<ShellIconOperationResult> ShellIconWorkers::unlock_shell_icon_entry(const ShellIconTarget& target) {
  auto backups = this->backups();
  if (!backups) return std::move(backups).take_error();
  return ShellIconChanges(*backups, places_.environment, places_.seams).unlock(target);
}

Result<ShellIconOperationResult> ShellIconWorkers::restore_shell_icon_entry(const ShellIconTarget& target) {
  auto backups = this->backups();
  if (!backups) return std::move(backups).take_error();
  return ShellIconChanges(*backups, places_.environment, places_.seams).restore(target);
}

Result<ContextMenuScanResult> ShellIconWorkers::scan_context_menu_entries() {
  return others_->scan_context_menu_entries();
}

Result<ContextMenuDeleteResult> ShellIconWorkers::delete_context_menu_entry(
    const std::vector<ContextMenuDeleteRequest>& requests, const ContextMenuBackupPlaces& places) {
  return others_->delete_context_menu_entry(requests, places);
}

}  // namespace marsolin::registry
