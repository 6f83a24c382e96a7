#pragma once
// Command bodies of the file shredder.
#include <string>
#include <vector>

#include "cleaner/shredder.h"
#include "core/result.h"

namespace marsolin::commands {

Result<std::vector<cleaner::ShredResult>> shred_paths(std::vector<std::string> paths);
// "folders" (exact) opens the folder picker, anything else the file picker.
Result<std::vector<std::string>> pick_shred_targets(std::string kind);

}  // namespace marsolin::commands
