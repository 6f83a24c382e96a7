#pragma once
// Commands that open a Windows tool or place and answer at once, through the
// application's system facts.
#include <string>

#include "core/result.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<void> open_disk_cleanup(ipc::AppHandle& app);
Result<void> open_file(ipc::AppHandle& app, const std::string& path);
Result<void> open_in_folder(ipc::AppHandle& app, const std::string& path);
Result<void> open_recycle_bin(ipc::AppHandle& app);
Result<void> open_startup_manager(ipc::AppHandle& app);
Result<void> open_storage_settings(ipc::AppHandle& app);

}  // namespace marsolin::commands
