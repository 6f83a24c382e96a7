#pragma once
// Shapes the folder-size answer from measured folders: the AppData tree, and
// for the whole-drive scan the candidate list, the child map and the
// selection that opens up big and top-level folders. No file system here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/hotspot/hotspot_records.h"
#include "scanner/hotspot/hotspot_rules.h"

namespace marsolin::scanner::hotspot {

// Folders above this size are opened up into their sub-folders.
inline constexpr std::uint64_t k_open_up_size = 20ull * 1024 * 1024 * 1024;

// AppData scan: every depth-1 candidate with its nested largest three
// children, largest first, cut to `top_n`.
std::vector<HotspotFolder> build_appdata_tree(const std::vector<HotspotCandidate>& candidates, std::size_t max_depth,
                                              std::size_t top_n);

// The working state of one whole-drive scan.
class WholeDriveScan {
 public:
  WholeDriveScan(const HotspotScanSettings& settings, std::string drive_root);

  // Walk engine: one first-level folder measured with its own walk.
  void add_first_level_walk(std::string_view folder, const FolderTotals& folder_totals, FolderSizeMap folders);
  // Table engine: the map of the whole drive (the root's entry, when there
  // is one, gives the scanned total).
  void add_drive_map(FolderSizeMap map, const std::vector<std::string>& first_level);

  // The answer of a cancelled scan: the candidates so far, largest first.
  std::vector<HotspotFolder> partial_entries() const;
  // The answer of a completed scan: chosen folders with nested children.
  std::vector<HotspotFolder> select_entries() const;

  std::uint64_t scanned() const { return scanned_; }
  std::uint64_t total() const { return total_; }
  std::uint64_t completed() const { return completed_; }

  // Exposed for tests: the child map of the whole-drive map.
  ChildMap child_map() const;

 private:
  std::uint8_t drive_depth(std::string_view path) const;

  HotspotScanSettings settings_;
  std::string drive_root_;
  FolderSizeMap drive_map_;
  std::vector<HotspotFolder> candidates_;
  std::uint64_t scanned_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t completed_ = 0;
};

}  // namespace marsolin::scanner::hotspot
