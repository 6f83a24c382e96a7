#pragma once
// The disk-growth scan commands: the whole-drive scan with its snapshot and
// growth report, and its cancel.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "disk_growth/scan_pipeline.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<disk_growth::DiskGrowthScanResult> scan_disk_growth(ipc::AppHandle& app,
                                                           std::optional<std::uint64_t> max_change_entries,
                                                           std::optional<std::string> drive_letter);

Result<void> cancel_disk_growth_scan();

}  // namespace marsolin::commands
