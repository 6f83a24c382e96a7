#pragma once
// The physical disks with their health.
#include <vector>

#include "core/result.h"
#include "disk_health/storage_snapshot.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<std::vector<disk_health::PhysicalDiskInfo>> get_disk_health(ipc::AppHandle& app);

}  // namespace marsolin::commands
