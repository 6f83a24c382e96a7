#pragma once
// The walk engine of the folder-size scan: measures every folder below a
// root by walking it, never following a link.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "scanner/hotspot/folder_totals.h"

namespace marsolin::scanner::hotspot {

struct WalkSizes {
  FolderTotals root_totals;  // every counted file below the root
  FolderSizeMap folders;     // folders 1..listing depth below the root holding counted files
};

// Every file below a folder counts in its totals, however deep it lies; the
// listing depth only bounds which folders get an entry. Names beginning with
// "$" or "." and System Volume Information are left out with all below them,
// and so are the system-store names when `skip_system_stores` is set. A set
// cancel flag ends the walk with what it gathered. Unreadable folders are
// left out. The walk reads no times (`last_modified` stays 0).
WalkSizes walk_directory_sizes(std::string_view root, std::uint8_t listing_depth, const std::atomic<bool>& cancel,
                               bool skip_system_stores);
// The same walk of `root`, with the folders named under `keys_under` (the
// link through which the user reached `root`).
WalkSizes walk_directory_sizes(std::string_view root, std::uint8_t listing_depth, const std::atomic<bool>& cancel,
                               bool skip_system_stores, std::string_view keys_under);

// The folders directly in a drive root worth walking: real folders (a link
// is skipped, so nothing is counted twice behind a junction) whose names are
// not skipped. Error: the root's listing could not be opened (the system's text).
Result<std::vector<std::string>> list_first_level_folders(std::string_view drive_root);

}  // namespace marsolin::scanner::hotspot
