#pragma once
// The folder-size commands: the AppData and whole-drive scans, the drill-down
// of one folder, the cancel and the clean-up of a folder's contents.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/hotspot/folder_cleanup.h"
#include "scanner/hotspot/hotspot_records.h"

namespace marsolin::commands {

Result<scanner::hotspot::HotspotScanResult> scan_hotspot(ipc::AppHandle& app, std::optional<std::uint64_t> top_n,
                                                         std::optional<bool> full_scan,
                                                         std::optional<std::uint64_t> max_depth,
                                                         std::optional<std::uint64_t> size_threshold_mb,
                                                         std::optional<bool> ignore_system_dirs,
                                                         std::optional<std::string> drive_letter);

Result<void> cancel_hotspot_scan();

Result<scanner::hotspot::HotspotScanResult> scan_path_direct(std::string path);

Result<scanner::DirectoryCleanupResult> cleanup_directory_contents(ipc::AppHandle& app, std::string path);

}  // namespace marsolin::commands
