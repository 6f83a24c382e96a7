#pragma once
// The registry residue's backup and deletion: every selected association is
// copied by the program itself (no tool) into one .reg file that `reg
// import` (or a double-click) restores, then deleted with its subtree. Only keys directly below
// HKEY_CLASSES_ROOT\Applications are ever touched: those are what the scan
// reports. That view merges the user's and the machine's classes, so a key
// may stand in both; each is exported and deleted by its own path.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/local_time.h"
#include "scanner/registry/records.h"
#include "scanner/registry/residue_scan.h"

namespace marsolin::registry {

// <Documents>\Corvalde\RegistryBackups, with C:\ when the Documents folder
// cannot be had. Not created.
std::filesystem::path registry_backup_dir(const std::function<Result<std::filesystem::path>()>& documents);

// The key name of an association path, or "无法解析注册表路径: <path>" for
// anything but "HKEY_CLASSES_ROOT\Applications\" and one key name.
Result<std::wstring> association_key_name(std::string_view path);

struct BackupContext {
  std::function<platform::LocalTime()> now = platform::local_now;
};

struct RegistryBackup {
  std::filesystem::path file;
  // Per entry: the refusal when its copy failed while its key is still
  // there, so that key is not deleted (its only copy would go).
  std::vector<std::optional<std::string>> not_backed_up;
  // Per entry: the hives whose key the file holds, the only ones deleted.
  std::vector<std::vector<ClassesHive>> exported;
  // Per entry: the hives whose copy is a working association, left on purpose.
  std::vector<std::vector<ClassesHive>> kept;
};

// Writes the backup file (UTF-16LE with a byte-order mark, CRLF line ends,
// as reg export writes and reg import reads) as a new file in `folder`: an
// existing backup of the same second is never replaced, "_1", "_2", ... go
// before ".reg". Every path is checked before anything is copied. A key the
// program cannot read whole (denied, a registry link inside) gets a comment
// block naming it instead, and stays.
Result<RegistryBackup> backup_registry_keys(const std::vector<RegistryEntry>& entries,
                                            const std::filesystem::path& folder, const BackupContext& context);

// Deletes the association's key with its whole subtree in each of the
// hives, then reads them again: done only when no copy is left but those
// in `kept`, and the merged view shows none unless one was kept.
Result<void> delete_registry_key(const RegistryEntry& entry,
                                 const std::vector<ClassesHive>& hives = {ClassesHive::user, ClassesHive::machine},
                                 const std::vector<ClassesHive>& kept = {});

// Deletes each backed-up entry in order; one failure never stops the others.
RegistryDeleteResult delete_registry_entry_list(const std::vector<RegistryEntry>& entries,
                                                const RegistryBackup& backup);

// The lines as reg writes its files: UTF-16LE, byte-order mark, CRLF.
std::string encode_reg_file(const std::vector<std::string>& lines);

}  // namespace marsolin::registry
