#pragma once
// The old-driver commands: the scan, the deletion with its backup, the
// restore of every backup and the backup folder in Explorer.
#include <string>
#include <vector>

#include "core/result.h"
#include "driver_cleanup/driver_store.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<driver_cleanup::DriverScanResult> scan_old_drivers(ipc::AppHandle& app);
Result<driver_cleanup::DriverDeleteResult> delete_old_drivers(ipc::AppHandle& app,
                                                              std::vector<std::string> published_names);
Result<driver_cleanup::DriverRestoreResult> restore_all_driver_backups(ipc::AppHandle& app);
Result<void> open_driver_backup_dir(ipc::AppHandle& app);

}  // namespace marsolin::commands
