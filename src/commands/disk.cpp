#include "commands/disk.h"

namespace marsolin::commands {

Result<disk_health::DiskInfo> get_disk_info() { return disk_health::get_disk_info(); }

Result<std::vector<disk_health::LocalDrive>> get_local_drives() { return disk_health::get_local_drives(); }

health_score::HealthScore get_health_score() { return health_score::compute_health_score(); }

}  // namespace marsolin::commands
