#pragma once
#include <vector>

#include "core/result.h"
#include "disk_health/drive_info.h"
#include "health_score/health_score.h"

namespace marsolin::commands {

// Command `get_disk_info`: the system drive's space.
Result<disk_health::DiskInfo> get_disk_info();
// Command `get_local_drives`: the fixed drives.
Result<std::vector<disk_health::LocalDrive>> get_local_drives();
// Command `get_health_score`.
health_score::HealthScore get_health_score();

}  // namespace marsolin::commands
