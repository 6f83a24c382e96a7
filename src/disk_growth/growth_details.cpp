#include "disk_growth/growth_details.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "disk_growth/scan_pipeline.h"
#include "disk_growth/snapshot_files.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/text.h"

namespace marsolin::disk_growth {
namespace {

namespace fs = std::filesystem;

std::uint64_t magnitude(std::int64_t d) {
  return d < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
}

void sort_rows(std::vector<GrowthDetailEntry>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const GrowthDetailEntry& a, const GrowthDetailEntry& b) {
    auto ma = magnitude(a.diff), mb = magnitude(b.diff);
    if (ma != mb) return ma > mb;
    return a.path < b.path;
  });
}

GrowthDetailEntry row_of(std::string path, std::uint64_t old_size, std::uint64_t new_size, std::int64_t modified) {
  GrowthDetailEntry row;
  row.name = path_leaf_name(path);
  row.path = std::move(path);
  row.old_size = old_size;
  row.new_size = new_size;
  row.diff = static_cast<std::int64_t>(new_size - old_size);
  row.modified = modified;
  row.level = growth_level(old_size, new_size);
  return row;
}

// The root's folder key "c:" is filed as "c:/" in the folder lists.
std::string index_key(const std::string& folder_key) {
  return is_drive_root_key(folder_key) ? folder_key + "/" : folder_key;
}

void page_json(Json& j, const GrowthPage& p, const char* total_key, const char* returned_key) {
  j = Json{{"path", p.path}, {"previous_scan_time", p.previous_scan_time}, {"current_scan_time", p.current_scan_time}};
  j["entries"] = p.entries;
  j[total_key] = p.total;
  j[returned_key] = static_cast<std::uint64_t>(p.entries.size());
  j["offset"] = p.offset;
  j["has_more"] = p.has_more;
}

// A record file as it was read: its path, length, last write and its first
// and last bytes (the build time leads the record), so a file rewritten in
// place is read again even within one tick of the file clock.
struct RecordStamp {
  fs::path path;
  std::uint64_t size = 0;
  std::uint64_t last_write = 0;
  std::string ends;
  bool operator==(const RecordStamp&) const = default;
};

std::optional<RecordStamp> stamp_of(const fs::path& path) {
  auto stat = platform::stat_entry(path);
  if (!stat) return std::nullopt;
  RecordStamp stamp{path, stat->size, stat->last_write_ticks, {}};
  std::FILE* file = ::_wfopen(platform::long_path_of(path).c_str(), L"rb");
  if (!file) return std::nullopt;
  constexpr std::size_t k_end = 256;
  char bytes[k_end];
  stamp.ends.assign(bytes, std::fread(bytes, 1, k_end, file));
  if (stat->size > 2 * k_end && ::_fseeki64(file, -static_cast<long long>(k_end), SEEK_END) == 0)
    stamp.ends.append(bytes, std::fread(bytes, 1, k_end, file));
  std::fclose(file);
  return stamp;
}

struct HeldPair {
  std::uint64_t saves = 0;
  RecordStamp previous;
  RecordStamp current;
  std::shared_ptr<const SnapshotPair> pair;
};

std::mutex g_held_lock;
std::map<std::wstring, HeldPair> g_held;  // by snapshot folder and drive prefix
std::atomic<std::uint64_t> g_record_reads{0};

std::wstring held_key(const SnapshotLocation& where) {
  return where.folder.native() + L"|" + platform::to_wide(where.prefix);
}

struct Loaded {
  char letter = 'C';
  std::shared_ptr<const SnapshotPair> pair;  // none: fewer than two snapshots
};

// The two newest snapshots as `load_latest_two_snapshots` answers them,
// from memory while their files and the store's save count are unchanged.
Result<Loaded> load_pair(const fs::path& data_dir, const std::optional<std::string>& drive) {
  auto letter = resolve_growth_drive(drive);
  if (!letter) return std::move(letter).take_error();
  auto where = snapshot_dir(data_dir, std::string(1, *letter));
  if (!where) return std::move(where).take_error();
  const std::uint64_t saves = snapshot_saves();  // before the listing: a save that follows is seen next time
  auto listed = list_snapshots(*where);
  if (!listed) return std::move(listed).take_error();
  if (listed->size() < 2) return Loaded{*letter, nullptr};
  const fs::path& current_path = (*listed)[0];
  const fs::path& previous_path = (*listed)[1];
  // Stamped before the read: a change during it shows as a new stamp later.
  auto current_stamp = stamp_of(current_path);
  auto previous_stamp = stamp_of(previous_path);
  const std::wstring key = held_key(*where);
  if (current_stamp && previous_stamp) {
    std::lock_guard<std::mutex> hold(g_held_lock);
    auto held = g_held.find(key);
    if (held != g_held.end() && held->second.saves == saves && held->second.current == *current_stamp &&
        held->second.previous == *previous_stamp) {
      return Loaded{*letter, held->second.pair};
    }
  }
  ++g_record_reads;
  auto current = read_snapshot_file(current_path);
  if (!current) return std::move(current).take_error();
  auto previous = read_snapshot_file(previous_path);
  if (!previous) return std::move(previous).take_error();
  if (!*current || !*previous) return Loaded{*letter, nullptr};
  auto pair = std::make_shared<const SnapshotPair>(
      SnapshotPair{std::move(**previous), previous_path, std::move(**current), current_path});
  if (current_stamp && previous_stamp) {
    std::lock_guard<std::mutex> hold(g_held_lock);
    g_held[key] = HeldPair{saves, std::move(*previous_stamp), std::move(*current_stamp), pair};
  }
  return Loaded{*letter, std::move(pair)};
}

// The two newest snapshots, or the "two scans first" error naming `what`.
Result<std::shared_ptr<const SnapshotPair>> load_two(const fs::path& data_dir, const std::optional<std::string>& drive,
                                                     const char* what) {
  auto loaded = load_pair(data_dir, drive);
  if (!loaded) return std::move(loaded).take_error();
  if (!loaded->pair) {
    return err("至少完成两次 " + std::string(1, loaded->letter) + " 盘全盘扫描后，才能查看" + what);
  }
  return std::move(loaded->pair);
}

template <class Page>
Page finish_page(std::string key, const SnapshotPair& pair, std::vector<GrowthDetailEntry> rows, std::uint64_t total,
                 std::uint64_t offset, std::uint64_t size) {
  Page page;
  page.path = std::move(key);
  page.previous_scan_time = pair.previous.date;
  page.current_scan_time = pair.current.date;
  sort_rows(rows);
  page.entries = take_page(std::move(rows), offset, size);
  page.total = total;
  page.offset = offset;
  page.has_more = offset + page.entries.size() < total;
  return page;
}

struct TreeBuilder {
  const ChildrenIndex& before;
  const ChildrenIndex& after;
  std::uint64_t depth_limit;
  std::uint64_t budget = k_export_node_budget;
  bool truncated = false;
  std::uint64_t nodes = 0;

  std::optional<GrowthTreeNode> build(const std::string& path, std::uint64_t old_size, std::uint64_t new_size,
                                      std::int64_t modified, std::uint64_t depth) {
    if (old_size == new_size) return std::nullopt;
    if (budget == 0) {
      truncated = true;
      return std::nullopt;
    }
    --budget;
    ++nodes;
    GrowthTreeNode node{row_of(path, old_size, new_size, modified), {}};
    if (depth < depth_limit) {
      for (const auto& row : build_growth_details(path, before, after)) {
        if (auto child = build(row.path, row.old_size, row.new_size, row.modified, depth + 1))
          node.children.push_back(std::move(*child));
      }
    }
    return node;
  }
};

}  // namespace

void to_json(Json& j, const GrowthFileDetails& d) { page_json(j, d, "total_changed_files", "returned_files"); }
void to_json(Json& j, const GrowthDirectoryDetails& d) { page_json(j, d, "total_changed_dirs", "returned_dirs"); }

void to_json(Json& j, const GrowthTreeNode& n) {
  to_json(j, static_cast<const GrowthDetailEntry&>(n));
  j["children"] = n.children;
}

void to_json(Json& j, const GrowthExportTree& t) {
  j = Json{{"nodes", t.nodes}, {"total_nodes", t.total_nodes}, {"truncated", t.truncated}};
}

std::uint64_t growth_record_reads() { return g_record_reads.load(); }

void forget_growth_records(const SnapshotLocation& where) {
  std::shared_ptr<const SnapshotPair> dropped;  // freed outside the lock
  std::lock_guard<std::mutex> hold(g_held_lock);
  if (auto held = g_held.find(held_key(where)); held != g_held.end()) {
    dropped = std::move(held->second.pair);
    g_held.erase(held);
  }
}

std::uint64_t detail_page_size(std::optional<std::uint64_t> limit) {
  if (!limit) return 200;
  return std::clamp<std::uint64_t>(*limit, 1, 1000);
}

std::uint64_t export_depth(std::optional<std::uint64_t> max_depth) {
  if (!max_depth) return 3;
  return std::clamp<std::uint64_t>(*max_depth, 1, 3);
}

std::vector<GrowthDetailEntry> diff_file_lists(const std::vector<FileSnapshotEntry>& previous,
                                               const std::vector<FileSnapshotEntry>& current) {
  struct Sides {
    std::uint64_t old_size = 0, new_size = 0;
    std::int64_t old_modified = 0, new_modified = 0;
    bool in_current = false;
  };
  std::unordered_map<std::string, Sides> files;
  std::vector<std::string> order;
  for (const auto& f : previous) {
    auto [it, fresh] = files.try_emplace(f.path);
    if (fresh) order.push_back(f.path);
    it->second.old_size = f.size;
    it->second.old_modified = f.modified;
  }
  for (const auto& f : current) {
    auto [it, fresh] = files.try_emplace(f.path);
    if (fresh) order.push_back(f.path);
    it->second.new_size = f.size;
    it->second.new_modified = f.modified;
    it->second.in_current = true;
  }
  std::vector<GrowthDetailEntry> rows;
  for (auto& path : order) {
    const Sides& s = files[path];
    if (s.old_size == s.new_size) continue;
    rows.push_back(row_of(std::move(path), s.old_size, s.new_size, s.in_current ? s.new_modified : s.old_modified));
  }
  return rows;
}

Result<GrowthFileDetails> growth_file_details(const fs::path& data_dir, const DetailRequest& request) {
  auto loaded = load_two(data_dir, request.drive, "文件级变化明细");
  if (!loaded) return std::move(loaded).take_error();
  const SnapshotPair& pair = **loaded;
  if (!has_file_shards(pair.previous_path, pair.previous) || !has_file_shards(pair.current_path, pair.current)) {
    return err("最近快照不包含文件级明细，请再完成一次全盘扫描后重试");
  }
  std::string key = folder_key_of(request.path);
  std::uint64_t offset = request.offset.value_or(0);
  std::uint64_t size = detail_page_size(request.limit);

  auto before = read_folder_files(pair.previous_path, pair.previous, key);
  if (!before) return std::move(before).take_error();
  auto after = read_folder_files(pair.current_path, pair.current, key);
  if (!after) return std::move(after).take_error();
  std::vector<GrowthDetailEntry> rows = diff_file_lists(*before, *after);
  std::uint64_t total = rows.size();
  if (rows.empty()) {
    // A folder listed deeper than the snapshot's own levels: its sub-folders
    // are not listed, so their changed files stand in for them.
    bool deep = std::any_of(pair.current.entries.begin(), pair.current.entries.end(),
                            [&](const DiskSnapshotEntry& e) { return e.path == key && e.depth > 3; });
    if (deep) {
      std::uint64_t limit = offset > UINT64_MAX - size ? UINT64_MAX : offset + size;
      auto changed =
          collect_changed_files(pair.previous_path, pair.previous, pair.current_path, pair.current, key, limit);
      if (!changed) return std::move(changed).take_error();
      for (auto& c : changed->changes) rows.push_back(row_of(std::move(c.path), c.old_size, c.new_size, c.modified));
      total = changed->total;
    }
  }
  return finish_page<GrowthFileDetails>(std::move(key), pair, std::move(rows), total, offset, size);
}

Result<GrowthDirectoryDetails> growth_directory_details(const fs::path& data_dir, const DetailRequest& request) {
  auto loaded = load_two(data_dir, request.drive, "目录变化明细");
  if (!loaded) return std::move(loaded).take_error();
  const SnapshotPair& pair = **loaded;
  std::string key = folder_key_of(request.path);
  std::uint64_t offset = request.offset.value_or(0);
  std::uint64_t size = detail_page_size(request.limit);
  auto rows = build_growth_details(index_key(key), build_children_index(pair.previous.entries),
                                   build_children_index(pair.current.entries));
  std::uint64_t total = rows.size();
  return finish_page<GrowthDirectoryDetails>(std::move(key), pair, std::move(rows), total, offset, size);
}

Result<GrowthExportTree> growth_export_tree(const fs::path& data_dir, const std::vector<std::string>& paths,
                                            std::optional<std::uint64_t> max_depth,
                                            const std::optional<std::string>& drive) {
  auto loaded = load_pair(data_dir, drive);
  if (!loaded) return std::move(loaded).take_error();
  GrowthExportTree tree;
  if (!loaded->pair) return tree;
  const SnapshotPair& pair = *loaded->pair;
  SizeIndex before_sizes = build_size_index(pair.previous.entries);
  SizeIndex after_sizes = build_size_index(pair.current.entries);
  ChildrenIndex before = build_children_index(pair.previous.entries);
  ChildrenIndex after = build_children_index(pair.current.entries);
  TreeBuilder builder{before, after, export_depth(max_depth)};
  for (const auto& given : paths) {
    std::string key = folder_key_of(given);
    if (key.empty()) continue;
    key = index_key(key);
    auto b = before_sizes.find(key);
    auto a = after_sizes.find(key);
    std::uint64_t old_size = b == before_sizes.end() ? 0 : b->second.size;
    std::uint64_t new_size = a == after_sizes.end() ? 0 : a->second.size;
    std::int64_t modified = a != after_sizes.end()    ? a->second.modified
                            : b != before_sizes.end() ? b->second.modified
                                                      : 0;
    if (auto node = builder.build(key, old_size, new_size, modified, 0)) tree.nodes.push_back(std::move(*node));
  }
  tree.total_nodes = builder.nodes;
  tree.truncated = builder.truncated;
  return tree;
}

}  // namespace marsolin::disk_growth
