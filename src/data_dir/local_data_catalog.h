#pragma once
// What can be cleared from the data directory: six fixed items and the
// disk-growth snapshots of each drive. Names and texts only, no file system.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::data_dir {

enum class ItemKind { file, folder };

struct CatalogRow {
  std::string_view id;
  std::string_view label;
  std::string_view description;
  std::wstring_view relative_path;  // "/" inside stays as written
  ItemKind kind;
  std::span<const std::wstring_view> kept;  // names in the folder that belong to another item
  std::optional<std::string_view> warning;
};

std::span<const CatalogRow> catalog();
const CatalogRow* find_catalog_row(std::string_view id);

inline constexpr std::wstring_view k_snapshot_folder = L"disk_growth_snapshots";

// The drive a name in the snapshot folder belongs to ('C' for the names
// written for drive C), none for any other name.
std::optional<char> snapshot_name_drive(std::string_view name);

// What an id of a clear request names: a catalogue row, or the snapshots of
// one drive; none for an unknown id.
struct ItemRef {
  const CatalogRow* row = nullptr;
  char drive = 0;  // upper case, when `row` is null
};
std::optional<ItemRef> resolve_item_id(std::string_view id);

struct SnapshotTexts {
  std::string id, label, description, warning;
};
SnapshotTexts snapshot_texts(char drive);

}  // namespace marsolin::data_dir
