#pragma once
// The growth comparison: which folders of a drive grew or shrank between two
// snapshots, at which level, why, and what to do; and the folder analysis
// that goes beside it. Works on the folder lists alone. No OS headers here.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "disk_growth/snapshot.h"

namespace marsolin::disk_growth {

enum class GrowthLevel { significant, fast, minor, stable, decreased, new_folder };

std::string_view growth_level_name(GrowthLevel level);   // "significant", …, "new"
std::string_view growth_level_label(GrowthLevel level);  // "显著变化", …
GrowthLevel growth_level(std::uint64_t old_size, std::uint64_t new_size);

struct GrowthDetailEntry {
  std::string path;
  std::string name;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  std::int64_t diff = 0;
  std::int64_t modified = 0;
  GrowthLevel level = GrowthLevel::stable;
};

struct GrowthEntry {
  std::string path;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  std::int64_t diff = 0;
  double diff_percent = 0;
  std::int64_t modified = 0;
  GrowthLevel level = GrowthLevel::stable;
  std::string explanation;
  std::string suggestion;
  std::vector<GrowthDetailEntry> details;
};

struct GrowthReport {
  std::vector<GrowthEntry> entries;
  std::int64_t total_growth = 0;
  std::uint64_t significant_count = 0;
  std::uint64_t fast_count = 0;
  std::uint64_t new_count = 0;
  std::uint64_t decreased_count = 0;
  std::string time_span;
  std::string summary;
};

struct FolderAnalysisEntry {
  std::string path;
  std::uint64_t size = 0;
  std::uint8_t depth = 0;
  std::string category;
  std::int64_t modified = 0;
  std::string reason;
  std::string suggestion;
};

struct GrowthChangeSummary {
  std::vector<FolderAnalysisEntry> entries;
  std::uint64_t changed_size = 0;
  std::uint64_t increased_size = 0;
  std::uint64_t decreased_size = 0;
};

void to_json(Json& j, GrowthLevel level);
void to_json(Json& j, const GrowthDetailEntry& e);
void to_json(Json& j, const GrowthEntry& e);
void to_json(Json& j, const GrowthReport& r);
void to_json(Json& j, const FolderAnalysisEntry& e);
void to_json(Json& j, const GrowthChangeSummary& s);

struct SizeAndTime {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};
using SizeIndex = std::unordered_map<std::string, SizeAndTime>;
// Parent key to its children (the root's children under "c:/"); ordered
// children, so the rows come out the same way every time before their sort.
using ChildrenIndex = std::unordered_map<std::string, std::map<std::string, SizeAndTime>>;

SizeIndex build_size_index(const std::vector<DiskSnapshotEntry>& folders);
ChildrenIndex build_children_index(const std::vector<DiskSnapshotEntry>& folders);
std::vector<GrowthDetailEntry> build_growth_details(const std::string& folder, const ChildrenIndex& previous,
                                                    const ChildrenIndex& current);
std::optional<GrowthEntry> build_growth_entry(const std::string& path, const SizeIndex& previous_sizes,
                                              const SizeIndex& current_sizes, const ChildrenIndex& previous_children,
                                              const ChildrenIndex& current_children);

GrowthReport compare_snapshots(const DiskSnapshot& current, const DiskSnapshot* previous, std::size_t limit,
                               std::string_view drive_label);

std::string path_leaf_name(std::string_view path);
std::string format_growth_size(std::uint64_t bytes);
std::string growth_path_category(std::string_view path);
bool is_drive_root_key(std::string_view path);

std::vector<FolderAnalysisEntry> analyze_growth_entries(const std::vector<GrowthEntry>& entries);
std::vector<FolderAnalysisEntry> analyze_top_folders(const std::vector<DiskSnapshotEntry>& folders, std::size_t limit);

// The entry limit of a scan: 50..1000, 300 when not given.
std::size_t growth_entry_limit(std::optional<std::uint64_t> asked);

}  // namespace marsolin::disk_growth
