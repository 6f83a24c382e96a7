#pragma once
#include "core/json.h"

namespace marsolin::commands {

// The folder picker for the data storage folder: the chosen folder as text, or null when cancelled.
Json pick_folder_dialog();

}  // namespace marsolin::commands
