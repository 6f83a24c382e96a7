#pragma once
// Command bodies of the leftover whitelist.
#include <string>
#include <vector>

#include "cleaner/leftover_whitelist.h"
#include "core/result.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<std::vector<scanner::LeftoverWhitelistEntry>> list_leftover_whitelist(ipc::AppHandle& app);
Result<scanner::LeftoverWhitelistEntry> add_leftover_whitelist_entry(ipc::AppHandle& app, std::string path);
Result<void> remove_leftover_whitelist_entry(ipc::AppHandle& app, std::string path);

}  // namespace marsolin::commands
