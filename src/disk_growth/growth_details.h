#pragma once
// What the page reads after two scans of a drive: a page of the changed
// files of a folder, a page of its changed sub-folders, and the change tree
// under chosen folders for a report. The two newest records of a drive stay
// in memory between calls for as long as their files are unchanged and no
// snapshot has been saved since; the shard files are read on each call.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "disk_growth/growth.h"
#include "disk_growth/snapshot.h"

namespace marsolin::disk_growth {

inline constexpr std::uint64_t k_export_node_budget = 10'000;

struct GrowthPage {
  std::string path;
  std::string previous_scan_time;
  std::string current_scan_time;
  std::vector<GrowthDetailEntry> entries;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  bool has_more = false;
};
struct GrowthFileDetails : GrowthPage {};
struct GrowthDirectoryDetails : GrowthPage {};

// A changed folder of the export: its row and its changed sub-folders.
struct GrowthTreeNode : GrowthDetailEntry {
  std::vector<GrowthTreeNode> children;
};

struct GrowthExportTree {
  std::vector<GrowthTreeNode> nodes;
  std::uint64_t total_nodes = 0;
  bool truncated = false;
};

void to_json(Json& j, const GrowthFileDetails& d);
void to_json(Json& j, const GrowthDirectoryDetails& d);
void to_json(Json& j, const GrowthTreeNode& n);
void to_json(Json& j, const GrowthExportTree& t);

// 200 when not given; 0 counts as 1, above 1000 as 1000.
std::uint64_t detail_page_size(std::optional<std::uint64_t> limit);
// 3 when not given; 0 counts as 1, above 3 as 3.
std::uint64_t export_depth(std::optional<std::uint64_t> max_depth);

template <class T>
std::vector<T> take_page(std::vector<T> rows, std::uint64_t offset, std::uint64_t limit) {
  if (offset >= rows.size()) return {};
  auto first = rows.begin() + static_cast<std::ptrdiff_t>(offset);
  auto count = std::min<std::uint64_t>(limit, rows.size() - offset);
  return std::vector<T>(std::make_move_iterator(first),
                        std::make_move_iterator(first + static_cast<std::ptrdiff_t>(count)));
}

// One row per file whose size differs between the lists (absent: 0), unsorted.
std::vector<GrowthDetailEntry> diff_file_lists(const std::vector<FileSnapshotEntry>& previous,
                                               const std::vector<FileSnapshotEntry>& current);

struct DetailRequest {
  std::optional<std::string> drive;  // none: the system drive
  std::string path;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
};

// How many times the details have read a drive's two records from disk
// (tests: the other calls were served from memory).
std::uint64_t growth_record_reads();

// Lets go of a drive's records held for the details: a scan of the drive
// does so first, so they do not stay in memory beside it.
void forget_growth_records(const SnapshotLocation& where);

Result<GrowthFileDetails> growth_file_details(const std::filesystem::path& data_dir, const DetailRequest& request);
Result<GrowthDirectoryDetails> growth_directory_details(const std::filesystem::path& data_dir,
                                                        const DetailRequest& request);
Result<GrowthExportTree> growth_export_tree(const std::filesystem::path& data_dir,
                                            const std::vector<std::string>& paths,
                                            std::optional<std::uint64_t> max_depth,
                                            const std::optional<std::string>& drive);

}  // namespace marsolin::disk_growth
