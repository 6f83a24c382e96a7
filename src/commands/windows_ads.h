#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "system_slim/ad_processes.h"
#include "system_slim/windows_ads.h"

namespace marsolin::commands {

// Command `scan_windows_ad_toggles`.
std::vector<system_slim::WindowsAdToggle> scan_windows_ad_toggles();
// Command `set_windows_ad_toggle`.
Result<void> set_windows_ad_toggle(ipc::AppHandle& app, const std::string& id, bool disable_ad);
// Command `disable_all_windows_ad_toggles`: the number of toggles written.
Result<std::uint32_t> disable_all_windows_ad_toggles();
// Command `scan_ad_processes_cmd`.
std::vector<system_slim::AdProcessEntry> scan_ad_processes_cmd();
// Command `kill_ad_process`.
Result<void> kill_ad_process(std::uint32_t pid);

}  // namespace marsolin::commands
