#pragma once
// Command bodies of the leftover scan, the leftover whitelist and the
// removal of chosen leftovers.
#include <optional>
#include <string>
#include <vector>

#include "cleaner/leftover_whitelist.h"
#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/leftovers/records.h"
#include "scanner/leftovers/removal.h"
#include "scanner/leftovers/scan_services.h"

namespace marsolin::commands {

// `deep_scan` is only logged: the scan always looks for orphan virtual disks.
Result<scanner::leftovers::LeftoverScanResult> scan_uninstall_leftovers(ipc::AppHandle& app,
                                                                        std::optional<bool> deep_scan);
// The scan's services as the application's services give them.
scanner::leftovers::LeftoverScanServices leftover_scan_services(ipc::AppHandle& app);
// Where leftovers may be removed: the scan's roots, read afresh at each call.
scanner::leftovers::RootsSource leftover_removal_roots(ipc::AppHandle& app);

Result<std::vector<scanner::LeftoverWhitelistEntry>> list_leftover_whitelist(ipc::AppHandle& app);
Result<scanner::LeftoverWhitelistEntry> add_leftover_whitelist_entry(ipc::AppHandle& app, std::string path);
Result<void> remove_leftover_whitelist_entry(ipc::AppHandle& app, std::string path);

Result<scanner::leftovers::LeftoverDeleteResult> delete_leftover_folders(ipc::AppHandle& app,
                                                                         std::vector<std::string> paths);
Result<scanner::leftovers::LeftoverDeleteResult> recycle_leftover_folders(ipc::AppHandle& app,
                                                                          std::vector<std::string> paths);
Result<std::vector<scanner::leftovers::LeftoverItem>> scan_leftovers_for_app(ipc::AppHandle& app, std::string app_name,
                                                                             std::string install_location);

}  // namespace marsolin::commands
