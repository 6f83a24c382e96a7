#pragma once
// The driver store through pnputil: the inventory, the devices' driver
// matches, the scan, and the deletion with its backup and the restore.
// pnputil is started from the system folder (GetSystemDirectoryW, never
// %SystemRoot%, which the user's environment could point at a planted
// program that would then run with our rights).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "driver_cleanup/driver_reports.h"
#include "platform/system_facts.h"

namespace marsolin::driver_cleanup {

struct DriverScanResult {
  bool is_admin = false;
  std::vector<DriverPackage> packages;
  std::uint64_t total_count = 0;
  std::uint64_t candidate_count = 0;
  std::uint64_t high_confidence_count = 0;
  bool device_match_data_available = false;
  // Not sent: the inventory came from the text listing, which carries no
  // device state, so no package can be known to be unbound.
  bool device_state_known = true;
};

struct DriverDeleteDetail {
  std::string published_name;
  bool success = false;
  bool verified_removed = false;
  std::optional<std::string> error_message;
};

struct DriverDeleteResult {
  std::string backup_directory;
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;
  bool needs_reboot = false;
  std::vector<DriverDeleteDetail> details;
};

struct DriverRestoreResult {
  std::string backup_directory;
  bool success = false;
  bool needs_reboot = false;
  std::string message;
};

void to_json(Json& j, const DriverPackage& p);
void to_json(Json& j, const DriverScanResult& r);
void to_json(Json& j, const DriverDeleteDetail& d);
void to_json(Json& j, const DriverDeleteResult& r);
void to_json(Json& j, const DriverRestoreResult& r);

struct DriverInventory {
  std::vector<DriverPackageInfo> packages;
  bool from_listing = false;  // the text listing: no device state
};

// Sum of the regular files' lengths below `folder`; links are not followed,
// unreadable entries count nothing; 0 for an empty path.
std::uint64_t driver_folder_size(const std::filesystem::path& folder);
// Whether a file named `inf_name` (ASCII case ignored, extension "inf")
// lies anywhere below `folder`; links are not followed.
bool backup_contains_inf(const std::filesystem::path& folder, std::string_view inf_name);
// The first such file below `folder`, links not followed.
std::optional<std::filesystem::path> find_backup_inf(const std::filesystem::path& folder, std::string_view inf_name);

// One package this program exported: its published name and its INF file,
// relative to the backup root ("oem12.inf\export_…\net.inf"). The list,
// "exported_packages.json" in the root, names all that a restore installs.
struct ExportedPackage {
  std::string published_name;
  std::string inf;
};
std::filesystem::path exported_list_path(const std::filesystem::path& backup_root);
// Strict: one entry it cannot take makes the whole list unreadable.
Result<std::vector<ExportedPackage>> parse_exported_list(std::string_view text);
// No list gives no entries; one that cannot be read or parsed is an error.
Result<std::vector<ExportedPackage>> read_exported_list(const std::filesystem::path& backup_root);
// A list there that cannot be read or parsed is never written over.
Result<void> write_exported_list(const std::filesystem::path& backup_root, const std::vector<ExportedPackage>& list);
// Under the list's lock across the program's copies. Entries are keyed by
// their export folder, never by the published name, which Windows gives
// again to a later package: the add replaces only an entry of the same folder.
Result<void> add_to_exported_list(const std::filesystem::path& backup_root, const ExportedPackage& entry);
Result<void> remove_from_exported_list(const std::filesystem::path& backup_root, const ExportedPackage& entry);
// The entry's INF as a plain file inside its package's folder of the root
// (no climb, no link leading out); nothing otherwise.
std::optional<std::filesystem::path> listed_inf_file(const std::filesystem::path& backup_root,
                                                     const ExportedPackage& entry);

// "oem<digits>.inf" folders' INF files under the backup root: their count,
// or the first read failure.
Result<std::uint64_t> count_backup_infs(const std::filesystem::path& root);

// Where the driver work keeps what it writes and reads back; elevated, both
// lie in the admin-only home, never in the user's data folder or %TEMP%.
struct DriverFolders {
  std::filesystem::path backups;  // the backup root: the exports and their list
  std::filesystem::path reports;  // pnputil's report files
};

// The digest an exported entry is kept under: its names and every file of
// the export folder `tree` (where the entry's export lies, or a copy of it).
Result<std::string> exported_entry_digest(const ExportedPackage& entry, const std::filesystem::path& tree);
// The export folder an entry names below the root ("<published name>\<export
// folder>"); nothing for an entry that names none.
std::optional<std::filesystem::path> exported_entry_folder(const std::filesystem::path& backup_root,
                                                           const ExportedPackage& entry);

// Far longer than any listing, export or deletion takes.
inline constexpr std::chrono::milliseconds k_pnputil_time_limit = std::chrono::minutes(5);

// One per process (held in the services): the lock that lets one deletion
// or restore change the driver store and the backups at a time.
class DriverCleanup {
 public:
  // `system_folder`: where pnputil.exe and DriverStore are (the real
  // System32, or a test's folder with a stand-in); past `time_limit` a
  // pnputil run is ended with its tree.
  explicit DriverCleanup(std::filesystem::path system_folder,
                         std::chrono::milliseconds time_limit = k_pnputil_time_limit);

  const std::filesystem::path& system_folder() const { return system_; }
  std::filesystem::path pnputil_path() const;
  // The package's folder under DriverStore\FileRepository; empty for a blank id.
  std::string driver_store_folder(std::string_view package_id) const;

  [[nodiscard]] Result<PnputilOutput> run_pnputil(const std::vector<std::wstring>& args) const;
  // The report files of pnputil's XML forms are written into `reports`.
  [[nodiscard]] Result<DriverInventory> enumerate_driver_packages(const std::filesystem::path& reports) const;
  [[nodiscard]] Result<std::vector<DeviceDriverMatch>> match_device_drivers(const std::filesystem::path& reports) const;
  DeviceMatchCounts collect_device_match_counts(const std::filesystem::path& reports) const;
  [[nodiscard]] Result<DriverScanResult> scan_driver_packages(platform::SystemFacts& facts,
                                                              const std::filesystem::path& reports) const;

  [[nodiscard]] Result<DriverDeleteResult> delete_driver_packages(platform::SystemFacts& facts,
                                                                  const DriverFolders& folders,
                                                                  const std::vector<std::string>& names);
  // Installs what the list in `folders.backups` names, and what the list of
  // `earlier_backups` (an earlier version's root in the data folder; may be
  // empty) names once copied into `folders.backups` and checked there. A
  // package installed leaves its list and its digest: it is never replayed.
  [[nodiscard]] Result<DriverRestoreResult> restore_driver_backups(platform::SystemFacts& facts,
                                                                   const DriverFolders& folders,
                                                                   const std::filesystem::path& earlier_backups = {});

 private:
  // Runs `work` under the lock; a holder that leaves by an exception
  // poisons it, and later callers are refused until restart.
  template <class F>
  auto locked(F&& work) -> decltype(work());

  std::filesystem::path system_;
  std::chrono::milliseconds time_limit_;
  std::mutex lock_;
  bool poisoned_ = false;
};

inline constexpr const char* k_poisoned_lock = "驱动清理锁异常，请重启 Corvalde 后重试";

// The backup root in a data directory.
std::filesystem::path driver_backup_root(const std::filesystem::path& data_directory);
// Creates the root with its parents; its path as text.
Result<std::string> ensure_driver_backup_dir(const std::filesystem::path& backup_root);

}  // namespace marsolin::driver_cleanup
