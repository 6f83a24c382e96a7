#pragma once
// Recycle-bin items of a delete request. The shell can only empty a drive's
// whole bin, so it is used only when the user chose every item of it; other
// selections remove the chosen "$R" items and their "$I" twins one by one.
// Either way each chosen item is checked afterwards.
#include <functional>
#include <string>
#include <vector>

#include "cleaner/enhanced_delete.h"
#include "cleaner/path_guard.h"

namespace marsolin::cleaner {

struct BinItem {
  std::string given;
  CanonicalPath path;
  std::vector<std::string> below_bin;  // components after "$Recycle.Bin", lower-cased
};

struct BinGroup {
  std::string root;  // "C:\"
  std::vector<BinItem> items;
};

struct SplitPaths {
  std::vector<BinItem> without_drive;  // in a bin, but on no drive letter
  std::vector<BinGroup> groups;        // ascending by root
  std::vector<std::string> ordinary;
  std::size_t bin_item_count = 0;
};

// A bin item is a path whose canonical form has "$Recycle.Bin" directly
// below its volume root; every other path is ordinary.
SplitPaths split_recycle_bin_paths(const std::vector<std::string>& paths);

// An item in the current user's own bin folder (another user's is not ours
// to delete).
bool is_own_bin_item(const BinItem& item);

// One result per item, in the group's order.
std::vector<FileDeleteResult> delete_recycle_bin_group(
    const BinGroup& group, std::uint32_t cluster,
    const std::function<Result<void>(const std::string& root)>& empty_recycle_bin);

}  // namespace marsolin::cleaner
