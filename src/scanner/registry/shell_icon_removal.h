#pragma once
// Removing one shell-icon entry (a This-PC node deleted, with or without the
// anti-resurrection lock on its NameSpace key; a navigation-pane pin set to
// 0), lifting the lock again, and restoring an entry from its newest backup.
// Nothing changes before the backup is written; a failure afterwards puts
// the access lists back as they were.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/registry.h"
#include "scanner/registry/command_path.h"
#include "scanner/registry/records.h"
#include "scanner/registry/shell_icon_backup.h"

namespace marsolin::registry {

struct ShellIconChangeSeams {
  std::function<void()> notify_shell;            // none: SHChangeNotify
  std::function<void()> after_node_deleted;      // tests: a program writing the node back
  std::function<void()> after_backup_held = {};  // tests: the backup's file swapped while held
};

class ShellIconChanges {
 public:
  ShellIconChanges(const ShellIconBackups& backups, EnvironmentLookup env, ShellIconChangeSeams seams = {})
      : backups_(backups), env_(std::move(env)), seams_(std::move(seams)) {}

  // Mode 1 deletes, mode 2 also locks the NameSpace key; others are refused.
  Result<ShellIconOperationResult> remove(const ShellIconTarget& target, std::uint8_t mode) const;
  Result<ShellIconOperationResult> unlock(const ShellIconTarget& target) const;
  Result<ShellIconOperationResult> restore(const ShellIconTarget& target) const;

 private:
  Result<ShellIconOperationResult> remove_pane_pin(const ShellIconTarget& target) const;
  Result<ShellIconOperationResult> remove_this_pc(const ShellIconTarget& target, std::uint8_t mode) const;
  Result<ShellIconOperationResult> restore_pane_pin(const ShellIconTarget& target) const;
  Result<ShellIconOperationResult> restore_this_pc(const ShellIconTarget& target) const;
  void notify() const;

  const ShellIconBackups& backups_;
  EnvironmentLookup env_;
  ShellIconChangeSeams seams_;
};

// What clearing a key took and what it left, by name.
struct KeyClearing {
  std::vector<std::wstring> removed_subkeys, removed_values;
  std::vector<std::wstring> kept_subkeys, kept_values;
};

// Deletes every sub-key tree and every value of the key; the key stays. It
// stops at the first that will not go, and `cleared` then tells what went.
Result<void> clear_registry_key(const platform::RegKey& key, KeyClearing* cleared = nullptr);

}  // namespace marsolin::registry
