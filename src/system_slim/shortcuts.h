#pragma once
// Windows tools and places opened for the user. Each starts its program by
// its absolute path from the system's folders (`tools`), through `facts`,
// never through cmd, and returns without waiting.
#include <string>

#include "core/result.h"
#include "platform/system_facts.h"
#include "platform/tool_lookup.h"

namespace marsolin::system_slim {

// Explorer on a folder itself, or on the parent of anything else with the
// item selected ("/" is read as "\").
Result<void> open_in_folder(platform::SystemFacts& facts, const std::string& path);
Result<void> open_recycle_bin(platform::SystemFacts& facts);
// Disk Cleanup for the system drive.
Result<void> open_disk_cleanup(platform::SystemFacts& facts, const platform::ToolLookup& tools);
// Task Manager's startup page: started itself when elevated, else through the
// shell, which raises the elevation prompt its manifest asks for.
Result<void> open_startup_manager(platform::SystemFacts& facts, const platform::ToolLookup& tools);
// Elevated, the settings page opens as the desktop user; otherwise through the shell.
Result<void> open_storage_settings(platform::SystemFacts& facts);
// The file's default application through the shell, never through cmd, so
// "&", "|", "^" or "%" in a path are only characters of its name. Only a
// document: an existing regular file named by a plain absolute path of at
// most 32,767 characters, neither a program nor a script (the types of
// PATHEXT, shortcuts, installers, script and registry files and the like),
// under its own name or where its links lead.
Result<void> open_file(platform::SystemFacts& facts, const std::string& path);

}  // namespace marsolin::system_slim
