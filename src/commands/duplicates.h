#pragma once
// `scan_duplicate_files`: sets of files with identical content on one drive.
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "scanner/duplicates/duplicate_groups.h"

namespace marsolin::commands {

Result<std::vector<scanner::duplicates::DuplicateGroup>> scan_duplicate_files(std::optional<std::string> drive_letter);

}  // namespace marsolin::commands
