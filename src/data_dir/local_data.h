#pragma once
// The local data that can be cleared from the data directory, measured and
// removed by name and place only. No link is ever followed: a link inside
// an item is neither counted nor removed, and an item whose own path is a
// link is left alone, so clearing never reaches what a link points to.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "data_dir/local_data_catalog.h"

namespace marsolin::data_dir {

struct ClearableDataItem {
  std::string id;
  std::string label;
  std::string description;
  std::string path;
  std::string item_type;  // "file" or "directory"
  bool exists = false;
  std::uint64_t file_count = 0;
  std::uint64_t size = 0;
  std::optional<std::string> warning;
};
void to_json(Json& j, const ClearableDataItem& item);

struct ClearFailure {
  std::string item;
  std::string reason;
};
void to_json(Json& j, const ClearFailure& failure);

struct ClearLocalDataResult {
  std::uint64_t deleted_files = 0;
  std::uint64_t freed_bytes = 0;
  std::uint64_t cleared_items = 0;
  std::vector<ClearFailure> failed_items;
};
void to_json(Json& j, const ClearLocalDataResult& result);

struct FileTotals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Files and bytes under a folder; `kept` names at its top level and links
// anywhere are passed over.
Result<FileTotals> measure_dir_tree(const std::filesystem::path& folder, std::span<const std::wstring_view> kept);

Result<ClearableDataItem> describe_data_item(const std::filesystem::path& data_dir, const CatalogRow& row);
Result<std::vector<std::filesystem::path>> snapshot_entries_of_drive(const std::filesystem::path& folder, char drive);

// The six catalogue items of `data_dir`, then one snapshot item per drive.
Result<std::vector<ClearableDataItem>> collect_clearable_items(const std::filesystem::path& data_dir);
// `between_walk_steps`: tests only, runs between the removal walk's steps.
ClearLocalDataResult clear_data_items(const std::filesystem::path& data_dir, const std::vector<std::string>& ids,
                                      const std::function<void(const std::filesystem::path&)>& between_walk_steps = {});
// Deleted files and freed bytes over everything listed.
Result<std::pair<std::uint64_t, std::uint64_t>> clear_all_data_items(const std::filesystem::path& data_dir);

}  // namespace marsolin::data_dir
