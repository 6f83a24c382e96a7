#pragma once
// Command bodies of the app-migration screen's program list.
#include <vector>

#include "core/result.h"
#include "installed_apps/movable_apps.h"

namespace marsolin::commands {

Result<std::vector<installed_apps::MigratableApp>> scan_installed_apps_cmd();

}  // namespace marsolin::commands
