#pragma once
#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "system_slim/volume_cache.h"

namespace marsolin::commands {

// Command `list_volume_cache_handlers`.
Result<std::vector<system_slim::VolumeCacheHandler>> list_volume_cache_handlers(ipc::AppHandle& app);
// Command `run_volume_cache_cleanup`: blocks until cleanmgr has exited.
Result<system_slim::VolumeCacheCleanupResult> run_volume_cache_cleanup(ipc::AppHandle& app, bool include_caution,
                                                                       const std::string& drive_letter);

}  // namespace marsolin::commands
