#pragma once
// Command bodies of the file shredder.
#include <string>
#include <vector>

#include "cleaner/shredder.h"
#include "core/result.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<std::vector<cleaner::ShredResult>> shred_paths(ipc::AppHandle& app, std::vector<std::string> paths);
// "folders" (exact) opens the folder picker, anything else the file picker.
// Without a picker (no shell) it answers that none is available.
Result<std::vector<std::string>> pick_shred_targets(ipc::AppHandle& app, std::string kind);

}  // namespace marsolin::commands
