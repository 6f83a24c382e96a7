#pragma once
// Commands that open a Windows tool or place and answer at once; the bodies
// are the shortcuts themselves.
#include "system_slim/shortcuts.h"

namespace marsolin::commands {

using system_slim::open_disk_cleanup;
using system_slim::open_file;
using system_slim::open_in_folder;
using system_slim::open_recycle_bin;
using system_slim::open_startup_manager;
using system_slim::open_storage_settings;

}  // namespace marsolin::commands
