#pragma once
// Backups of shell-icon entries: before an entry changes, the program copies
// its key itself into a .reg file (UTF-16LE, as reg export writes it, so a
// double-click still imports it) and a JSON record beside it keeps the
// target, the access lists the removal changes, the navigation pane's pin
// value and when the first backup was made. Every reader goes through the
// records; a restore imports the very bytes it checked, by the program
// itself, never by handing a tool the file's path. Elevated, a key outside
// the desktop user's own hive keeps its backups in the admin-only home:
// nothing the user may edit is imported into another hive.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "core/result.h"
#include "platform/held_file.h"
#include "platform/tool_lookup.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

struct ShellIconBackup {
  ShellIconTarget target;
  std::string backup_path;  // the .reg file
  std::optional<std::string> acl_sddl;
  std::optional<std::string> namespace_acl_sddl;
  std::optional<std::uint32_t> navigation_pin_value;
  std::string created_at;  // RFC 3339, local offset
};

// Pretty JSON, two spaces, no line feed at the end.
std::string backup_record_text(const ShellIconBackup& record);
Result<ShellIconBackup> read_backup_record(std::string_view text);

// "<data directory>\reg_backups\shell_icons"; not created.
std::filesystem::path shell_icon_backup_dir(const std::filesystem::path& data_directory);

// "shell_icon_<kind>_<hive>_<view>_<clsid without braces>.reg" in the folder.
std::filesystem::path canonical_backup_path(const std::filesystem::path& folder, const ShellIconTarget& target);

// What the backups need of the program: the folder, the judge's view for
// the tidy-up, and the clock of `createdAt`.
struct ShellIconBackupPlaces {
  std::filesystem::path folder;
  cleaner::CleanerServices cleaner;
  std::function<std::string()> now;  // none: the local time now
  // Elevated: where the backups of keys outside the desktop user's own hive
  // live, the admin-only home (its refusal fails them). None: not elevated.
  std::function<Result<std::filesystem::path>()> machine_folder = {};
  // Elevated, whether HKCU is the desktop user's own hive (another account's
  // password may have elevated the program): only then are its keys backed
  // up in `folder`.
  bool hkcu_is_users = true;
};

class ShellIconBackups {
 public:
  explicit ShellIconBackups(ShellIconBackupPlaces places) : places_(std::move(places)) {}

  // The folder of the target's backups: the admin-only home for a key
  // outside the desktop user's own hive when elevated, else `folder`.
  Result<std::filesystem::path> folder_for(const ShellIconTarget& target) const;

  // Every readable record of the target, oldest first.
  Result<std::vector<ShellIconBackup>> list(const ShellIconTarget& target) const;

  // Before a This-PC entry is removed: the record now in force, reused or new.
  // `node` and `name_space` are open with read, WRITE_DAC and WRITE_OWNER.
  Result<ShellIconBackup> create_my_computer_backup(const ShellIconTarget& target, HKEY node, HKEY name_space,
                                                    HKEY root, std::uint32_t view_flag) const;

  // Before a navigation-pane entry is unpinned, with the pin value read now.
  Result<ShellIconBackup> create_navigation_pane_backup(const ShellIconTarget& target, HKEY clsid_key,
                                                        std::uint32_t pin_value) const;

  // The record beside the .reg file, written whole or not at all.
  Result<void> write_record(const std::filesystem::path& reg_path, const ShellIconBackup& record) const;

  // The entry's key (in the target's view) copied by the program into the
  // file, written whole under its name and flushed: only text that reads
  // back as the target's own backup is written at all.
  Result<void> export_key(const ShellIconTarget& target, const std::filesystem::path& reg_path) const;

  // The target's canonical backup, read once through the handle that stays
  // open until the import: only when the record names that file and the
  // bytes read are a backup of the target's own key (read_reg_file). A
  // record naming another file, or a file reaching elsewhere, is refused.
  Result<platform::HeldFile> hold_own_backup(const ShellIconTarget& target, const ShellIconBackup& record) const;
  // The held backup's bytes, as they were checked, imported into the
  // target's key in its view.
  Result<void> import_held(const ShellIconTarget& target, const platform::HeldFile& held) const;

 private:
  struct Listed {
    ShellIconBackup record;
    std::filesystem::path file;  // the record's own .json
  };
  // Every readable record in the folder, of any target, in folder order.
  Result<std::vector<Listed>> list_all(const std::filesystem::path& folder) const;
  // The file a record names, when it lies directly in the backup folder and
  // is there; a record naming anything else is never moved or deleted.
  std::optional<std::filesystem::path> own_file(const std::filesystem::path& folder,
                                                const std::string& backup_path) const;
  // The desktop user's own key (HKCU, when it is that user's hive).
  bool users_own(const ShellIconTarget& target) const;
  // The target's records among those in `folder`, oldest first.
  Result<std::vector<ShellIconBackup>> list_in(const std::filesystem::path& folder,
                                               const ShellIconTarget& target) const;
  // The record's own file when it is there and reads back as the target's
  // export: only such a file is a backup to reuse.
  std::optional<std::filesystem::path> usable_file(const std::filesystem::path& folder, const ShellIconTarget& target,
                                                   const std::string& backup_path) const;
  Result<void> reuse_file(const std::filesystem::path& from, const std::filesystem::path& canonical) const;
  // Deletes the target's records other than the one at the canonical name,
  // and each one's file that no record still kept names.
  Result<void> tidy_up(const ShellIconTarget& target, const std::filesystem::path& canonical) const;
  // The target's folder, made, and its records.
  Result<std::vector<ShellIconBackup>> prepare(const ShellIconTarget& target, std::filesystem::path& folder) const;
  std::string now() const;

  ShellIconBackupPlaces places_;
};

// Why a saved access list may not be put back on a key of the hive: it lets
// someone change the key other than SYSTEM, Administrators and
// TrustedInstaller (and, on an HKCU key, the user whose hive it is).
std::optional<std::string> descriptor_problem(std::string_view sddl, std::string_view hive);
// The same for every access list the record saved.
std::optional<std::string> record_descriptor_problem(const ShellIconBackup& record);

// The tool by name from the lookup (the system's own folders without one).
Result<std::filesystem::path> find_tool(const std::shared_ptr<const platform::ToolLookup>& tools,
                                        std::wstring_view name);

}  // namespace marsolin::registry
