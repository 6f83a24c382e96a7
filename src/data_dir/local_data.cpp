#include "data_dir/local_data.h"

#include <set>

#include "cleaner/path_judge.h"
#include "core/log.h"
#include "data_dir/data_dir.h"
#include "platform/files.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "runtime/portable_files.h"

namespace marsolin::data_dir {
namespace {

const diag::Logger g_log("varnwick_lib::data_dir");
namespace fs = std::filesystem;
using platform::WalkEntry;
using platform::WalkFailureKind;
using runtime::path_text;

// What a path is, without following a link at the path itself.
enum class PathKind { missing, link, folder, file };

PathKind kind_of(const fs::path& path) {
  auto a = platform::attributes_of(path);
  if (!a) return PathKind::missing;
  if (*a & platform::k_attr_reparse_point) return PathKind::link;
  return (*a & platform::k_attr_directory) ? PathKind::folder : PathKind::file;
}

struct Listed {
  fs::path path;
  std::wstring name;
  PathKind kind = PathKind::file;
  std::uint64_t size = 0;
};

// One level of a folder, collected before anything in it is changed.
Result<std::vector<Listed>> list_folder(const fs::path& folder, std::string_view open_text,
                                        std::string_view read_text) {
  std::vector<Listed> out;
  platform::WalkVisitor v;
  v.entry = [&](const WalkEntry& e) {
    PathKind kind = e.is_link() ? PathKind::link : e.is_dir() ? PathKind::folder : PathKind::file;
    out.push_back({e.fs_path(), std::wstring(e.name), kind, e.size});
    return platform::WalkStep::skip;
  };
  platform::WalkOptions options;
  options.max_depth = 1;
  options.skip_system_volume_information = false;
  auto walked = platform::walk(folder, v, options);
  if (walked.failure) {
    bool read = walked.failure->kind == WalkFailureKind::read;
    return err(std::string(read ? read_text : open_text) + " " + path_text(folder) + ": " + walked.failure->text);
  }
  return out;
}

bool valid_name(const std::wstring& name) { return platform::to_wide(platform::to_utf8(name)) == name; }

Result<FileTotals> measure_listed_folder(const fs::path& folder) { return measure_dir_tree(folder, {}); }

ClearableDataItem snapshot_item(const fs::path& folder, char drive) {
  SnapshotTexts t = snapshot_texts(drive);
  ClearableDataItem item;
  item.id = t.id;
  item.label = t.label;
  item.description = t.description;
  item.path = path_text(folder);
  item.item_type = "directory";
  item.warning = t.warning;
  return item;
}

Result<ClearableDataItem> describe_snapshot_item(const fs::path& folder, char drive) {
  ClearableDataItem item = snapshot_item(folder, drive);
  item.exists = kind_of(folder) == PathKind::folder;
  auto entries = snapshot_entries_of_drive(folder, drive);
  if (!entries) return std::move(entries).take_error();
  for (const auto& entry : *entries) {
    PathKind kind = kind_of(entry);
    if (kind == PathKind::folder) {
      auto measured = measure_listed_folder(entry);
      if (!measured) return std::move(measured).take_error();
      item.file_count += measured->files;
      item.size += measured->bytes;
    } else if (kind == PathKind::file) {
      item.file_count += 1;
      item.size += platform::file_size(entry).value_or(0);
    }
  }
  return item;
}

using ItemOutcome = Result<FileTotals>;

// An item path that is missing or a link is cleared with nothing removed
// (what a link points to is not ours); one of the wrong kind fails. None:
// go on clearing.
std::optional<ItemOutcome> settle_item_path(const fs::path& path, PathKind expected, std::string_view wrong_kind) {
  PathKind kind = kind_of(path);
  if (kind == PathKind::missing) return ItemOutcome(FileTotals{});
  if (kind == PathKind::link) {
    g_log.info("本地数据项是链接，未清理链接指向的内容: {}", path_text(path));
    return ItemOutcome(FileTotals{});
  }
  if (kind != expected) return ItemOutcome(err(std::string(wrong_kind) + path_text(path)));
  return std::nullopt;
}

// What a clearing asks the judge with, read once per request.
struct Judged {
  cleaner::CleanerServices services;
  cleaner::ProtectedPlaces places;
  std::string data_root;  // where the data directory leads, found once
};

// Removes one entry: a folder with what is in it (measured first), or a file.
// Like every delete of the program it asks the judge first, and removes
// through the held walk within what the judge found: a folder swapped for a
// link meanwhile removes nothing outside.
ItemOutcome remove_entry(const fs::path& path, PathKind kind, std::uint64_t file_size, std::string_view folder_failure,
                         std::string_view file_failure, const Judged& judge) {
  auto judged = cleaner::judge_path(path_text(path), cleaner::JudgeOperation::remove, judge.places);
  if (!judged.passed()) return err("拒绝删除受保护的位置: " + path_text(path) + "（" + *judged.refusal + "）");
  // Listed inside the data directory, but a folder on the way may have been
  // swapped for a link since: only what still lies in it goes.
  if (!platform::path_contains(judge.data_root, judged.resolved) ||
      platform::path_compare_form(judge.data_root) == platform::path_compare_form(judged.resolved)) {
    return err("拒绝删除数据目录以外的位置: " + path_text(path) + "（实际位置 " + judged.resolved + "）");
  }
  const auto within = cleaner::removal_within(judged, judge.services);
  if (kind == PathKind::folder) {
    auto measured = measure_listed_folder(path);
    if (!measured) return measured;
    if (auto failed = platform::remove_tree(path, within)) {
      return err(std::string(folder_failure) + path_text(path) + " 失败: " + failed->text);
    }
    return *measured;
  }
  if (auto failed = platform::remove_tree(path, within)) {
    return err(std::string(file_failure) + path_text(path) + " 失败: " + failed->text);
  }
  return FileTotals{1, file_size};
}

ItemOutcome clear_folder_item(const fs::path& data_dir, const CatalogRow& row, const Judged& judge) {
  fs::path path = data_dir / row.relative_path;
  if (auto settled = settle_item_path(path, PathKind::folder, "清理项不是目录: ")) return std::move(*settled);
  auto entries = list_folder(path, "读取目录失败", "读取目录条目失败");
  if (!entries) return std::move(entries).take_error();
  FileTotals done;
  for (const auto& entry : *entries) {
    bool kept = false;
    for (auto name : row.kept) kept = kept || entry.name == name;
    if (kept || entry.kind == PathKind::link) continue;
    auto removed = remove_entry(entry.path, entry.kind, entry.size, "删除目录 ", "删除文件 ", judge);
    if (!removed) return removed;
    done.files += removed->files;
    done.bytes += removed->bytes;
  }
  g_log.info("已清空本地数据目录: {}", platform::to_utf8(row.relative_path));
  return done;
}

ItemOutcome clear_file_item(const fs::path& data_dir, const CatalogRow& row, const Judged& judge) {
  fs::path path = data_dir / row.relative_path;
  if (auto settled = settle_item_path(path, PathKind::file, "清理项不是文件: ")) return std::move(*settled);
  return remove_entry(path, PathKind::file, platform::file_size(path).value_or(0), "", "删除文件 ", judge);
}

ItemOutcome clear_snapshots(const fs::path& data_dir, char drive, const Judged& judge) {
  fs::path folder = data_dir / k_snapshot_folder;
  if (kind_of(folder) != PathKind::folder) return FileTotals{};
  auto entries = snapshot_entries_of_drive(folder, drive);
  if (!entries) return std::move(entries).take_error();
  FileTotals done;
  for (const auto& entry : *entries) {
    PathKind kind = kind_of(entry);
    if (kind != PathKind::folder && kind != PathKind::file) continue;  // vanished, or a link
    std::uint64_t size = kind == PathKind::file ? platform::file_size(entry).value_or(0) : 0;
    auto removed = remove_entry(entry, kind, size, "删除快照分片目录 ", "删除快照文件 ", judge);
    if (!removed) return removed;
    done.files += removed->files;
    done.bytes += removed->bytes;
  }
  g_log.info("已清空 {} 盘磁盘变化分析快照", drive);
  return done;
}

}  // namespace

void to_json(Json& j, const ClearableDataItem& item) {
  j = Json{{"id", item.id},
           {"label", item.label},
           {"description", item.description},
           {"path", item.path},
           {"item_type", item.item_type},
           {"exists", item.exists},
           {"file_count", item.file_count},
           {"size", item.size},
           {"warning", item.warning ? Json(*item.warning) : Json(nullptr)}};
}

void to_json(Json& j, const ClearFailure& failure) { j = Json{{"item", failure.item}, {"reason", failure.reason}}; }

void to_json(Json& j, const ClearLocalDataResult& result) {
  j = Json{{"deleted_files", result.deleted_files},
           {"freed_bytes", result.freed_bytes},
           {"cleared_items", result.cleared_items},
           {"failed_items", result.failed_items}};
}

Result<FileTotals> measure_dir_tree(const fs::path& folder, std::span<const std::wstring_view> kept) {
  auto measured = platform::measure_tree(folder, [&](const WalkEntry& e) {
    if (e.depth != 1) return false;
    for (auto name : kept) {
      if (e.name == name) return true;
    }
    return false;
  });
  if (measured.failure) {
    bool read = measured.failure->kind == WalkFailureKind::read;
    return err((read ? "统计目录条目失败 " : "统计目录失败 ") + path_text(measured.failure->path) + ": " +
               measured.failure->text);
  }
  return FileTotals{measured.size.files, measured.size.bytes};
}

Result<ClearableDataItem> describe_data_item(const fs::path& data_dir, const CatalogRow& row) {
  fs::path path = data_dir / row.relative_path;
  ClearableDataItem item;
  item.id = row.id;
  item.label = row.label;
  item.description = row.description;
  item.path = path_text(path);
  item.item_type = row.kind == ItemKind::folder ? "directory" : "file";
  if (row.warning) item.warning = std::string(*row.warning);
  PathKind kind = kind_of(path);
  item.exists = kind != PathKind::missing;
  if (row.kind == ItemKind::folder && kind == PathKind::folder) {
    auto measured = measure_dir_tree(path, row.kept);
    if (!measured) return std::move(measured).take_error();
    item.file_count = measured->files;
    item.size = measured->bytes;
  } else if (row.kind == ItemKind::file && kind == PathKind::file) {
    item.file_count = 1;
    item.size = platform::file_size(path).value_or(0);
  }
  return item;
}

Result<std::vector<fs::path>> snapshot_entries_of_drive(const fs::path& folder, char drive) {
  std::vector<fs::path> out;
  if (kind_of(folder) != PathKind::folder) return out;
  auto entries = list_folder(folder, "读取磁盘变化分析快照目录失败", "读取磁盘变化分析快照条目失败");
  if (!entries) return std::move(entries).take_error();
  for (auto& entry : *entries) {
    if (!valid_name(entry.name)) continue;
    auto belongs = snapshot_name_drive(platform::to_utf8(entry.name));
    if (belongs && *belongs == drive) out.push_back(std::move(entry.path));
  }
  return out;
}

Result<std::vector<ClearableDataItem>> collect_clearable_items(const fs::path& data_dir) {
  std::vector<ClearableDataItem> items;
  for (const auto& row : catalog()) {
    auto item = describe_data_item(data_dir, row);
    if (!item) return std::move(item).take_error();
    items.push_back(std::move(*item));
  }
  fs::path folder = data_dir / k_snapshot_folder;
  std::set<char> drives;
  if (kind_of(folder) == PathKind::folder) {
    auto entries = list_folder(folder, "读取磁盘变化分析快照目录失败", "读取磁盘变化分析快照条目失败");
    if (!entries) return std::move(entries).take_error();
    for (const auto& entry : *entries) {
      if (!valid_name(entry.name)) continue;
      if (auto drive = snapshot_name_drive(platform::to_utf8(entry.name))) drives.insert(*drive);
    }
  }
  if (drives.empty()) {
    ClearableDataItem item = snapshot_item(folder, 'C');
    item.exists = kind_of(folder) != PathKind::missing;
    items.push_back(std::move(item));
    return items;
  }
  for (char drive : drives) {
    auto item = describe_snapshot_item(folder, drive);
    if (!item) return std::move(item).take_error();
    items.push_back(std::move(*item));
  }
  return items;
}

ClearLocalDataResult clear_data_items(const fs::path& data_dir, const std::vector<std::string>& ids,
                                      const std::function<void(const fs::path&)>& between_walk_steps) {
  Judged judge;
  judge.services.data_dir = [&data_dir]() -> Result<fs::path> { return data_dir; };
  judge.services.between_walk_steps = between_walk_steps;
  judge.places = cleaner::read_protected_places(judge.services);
  auto data_root = platform::final_path(data_dir);
  judge.data_root = data_root ? platform::to_utf8(*data_root) : cleaner::resolve_on_disk(path_text(data_dir));
  ClearLocalDataResult result;
  for (const auto& id : ids) {
    auto ref = resolve_item_id(id);
    ItemOutcome outcome = !ref                               ? ItemOutcome(err("未知的本地数据清理项: " + id))
                          : !ref->row                        ? clear_snapshots(data_dir, ref->drive, judge)
                          : ref->row->kind == ItemKind::file ? clear_file_item(data_dir, *ref->row, judge)
                                                             : clear_folder_item(data_dir, *ref->row, judge);
    if (!outcome) {
      g_log.warn("清理本地数据项失败 {}: {}", id, outcome.error());
      result.failed_items.push_back({id, outcome.error()});
      continue;
    }
    result.deleted_files += outcome->files;
    result.freed_bytes += outcome->bytes;
    result.cleared_items += 1;
  }
  return result;
}

Result<std::pair<std::uint64_t, std::uint64_t>> clear_all_data_items(const fs::path& data_dir) {
  auto items = collect_clearable_items(data_dir);
  if (!items) return std::move(items).take_error();
  std::vector<std::string> ids;
  for (const auto& item : *items) ids.push_back(item.id);
  ClearLocalDataResult result = clear_data_items(data_dir, ids);
  return std::make_pair(result.deleted_files, result.freed_bytes);
}

}  // namespace marsolin::data_dir
