#pragma once
#include "core/json.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

// The folder picker for the data storage folder: the chosen folder as text, or null when cancelled.
Json pick_folder_dialog(ipc::AppHandle& app);

}  // namespace marsolin::commands
