#include "disk_growth/size_scan.h"

#include <algorithm>
#include <deque>

#include "core/parallel.h"
#include "disk_growth/keys.h"

namespace marsolin::disk_growth {
namespace {

std::int64_t unix_seconds(std::uint64_t secs) {
  return secs > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(secs);
}

}  // namespace

void FileList::add(std::uint64_t parent, std::string_view lowered, std::uint64_t size, std::int64_t modified,
                   bool has_size) {
  // Longer names cannot come from the table; what is past the width is cut.
  lowered = lowered.substr(0, std::size_t{0xFFFF});
  if (names_.empty() || names_.back().capacity() - names_.back().size() < lowered.size()) {
    names_.emplace_back().reserve(std::size_t{1} << k_name_bits);
  }
  std::string& block = names_.back();
  Row row;
  row.size = size;
  row.modified = modified;
  row.parent = parent;
  row.name_length = lowered.size();
  row.name_at = (static_cast<std::uint64_t>(names_.size() - 1) << k_name_bits) | block.size();
  row.has_size = has_size ? 1 : 0;
  block.append(lowered);
  if ((count_ >> k_row_bits) == rows_.size()) rows_.emplace_back().reserve(std::size_t{1} << k_row_bits);
  rows_.back().push_back(row);
  ++count_;
}

void FileList::keep_if(const std::function<bool(std::size_t)>& keep) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    if (keep(i)) (*this)[out++] = (*this)[i];
  }
  count_ = out;
  shrink();
}

void FileList::shrink() {
  std::size_t blocks = (count_ + k_row_mask) >> k_row_bits;
  rows_.resize(blocks);
  if (blocks != 0) rows_.back().resize(count_ - ((blocks - 1) << k_row_bits));
}

void DriveRecords::add(const mft::MftRecord& r) {
  ++record_count;
  if (r.record_number == 0) return;
  if (r.is_directory) {
    folders.add(r);
  } else {
    files.add(r.parent_record, lower_key_text(r.file_name), r.data_size, unix_seconds(r.modified_secs), r.has_size);
  }
}

FolderMap build_folder_map(const mft::FolderStore& folders, std::string root_key) {
  // (parent, folder) pairs in one sorted list: a map of lists costs a node
  // and a list for every folder.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> children;
  children.reserve(folders.size());
  folders.for_each([&](std::uint64_t number, std::uint64_t parent, std::string_view) {
    if (number != 0) children.emplace_back(parent, number);
  });
  std::sort(children.begin(), children.end());
  auto children_of = [&](std::uint64_t parent) {
    auto first = std::lower_bound(children.begin(), children.end(), std::make_pair(parent, std::uint64_t{0}));
    auto last = first;
    while (last != children.end() && last->first == parent) ++last;
    return std::make_pair(first, last);
  };
  auto enqueue_children = [&](std::deque<std::uint64_t>& queue, std::uint64_t parent) {
    auto [first, last] = children_of(parent);
    for (auto it = first; it != last; ++it) queue.push_back(it->second);
  };
  FolderMap map;
  map.reserve(folders.size() + 1);
  map.emplace(mft::k_root_record, FolderPlace{std::move(root_key), 0, 0});
  std::deque<std::uint64_t> queue;
  enqueue_children(queue, mft::k_root_record);
  while (!queue.empty()) {
    std::uint64_t number = queue.front();
    queue.pop_front();
    if (map.count(number)) continue;
    auto place = folders.find(number);
    if (!place) continue;
    auto parent = map.find(place->parent);
    if (parent == map.end()) continue;
    std::uint8_t depth = parent->second.depth == 255 ? 255 : static_cast<std::uint8_t>(parent->second.depth + 1);
    std::string key = join_path_key(parent->second.key, place->name);
    map.emplace(number, FolderPlace{std::move(key), place->parent, depth});
    enqueue_children(queue, number);
  }
  return map;
}

void collect_file_candidates(FileList& files, const FolderMap& map) {
  files.keep_if([&](std::size_t i) { return map.count(files[i].parent) != 0; });
}

std::string file_key(const FolderMap& map, const FileList& files, const FileList::Row& row) {
  const std::string& folder = map.at(row.parent).key;
  std::string key;
  auto name = files.name(row);
  key.reserve(folder.size() + 1 + name.size());
  key.append(folder);
  if (key.empty() || key.back() != '/') key.push_back('/');
  key.append(name);
  return key;
}

unsigned size_stage_threads(unsigned processors) { return std::clamp(processors, 4u, 8u); }

SizeCounts resolve_file_sizes(FileList& files, const FolderMap& map, const FileStampReader& read, unsigned threads,
                              const std::atomic<bool>& cancel,
                              const std::function<void(std::uint64_t taken, std::uint64_t total)>& taken) {
  const std::uint64_t total = files.size();
  std::vector<std::uint8_t> kept(files.size(), 0);
  std::atomic<std::uint64_t> count{0}, from_table{0}, from_file_system{0};
  tasks::parallel_for(
      files.size(),
      [&](std::size_t i) {
        if (cancel.load()) return;
        std::uint64_t n = count.fetch_add(1) + 1;
        if (taken && (n % 10'000 == 0 || n == total)) taken(n, total);
        FileList::Row& row = files[i];
        if (!row.has_size) {
          auto stamp = read(file_key(map, files, row));
          if (!stamp || stamp->size == 0) return;
          row.size = stamp->size;
          row.modified = stamp->modified;
          ++from_file_system;
        } else {
          if (row.size == 0) return;
          ++from_table;
        }
        kept[i] = 1;
      },
      threads);
  files.keep_if([&](std::size_t i) { return kept[i] != 0; });
  files.shrink();
  return {from_table.load(), from_file_system.load()};
}

std::vector<DiskSnapshotEntry> aggregate_folder_sizes(const FileList& files, const FolderMap& map,
                                                      std::uint8_t max_depth) {
  struct Sum {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
  };
  std::unordered_map<std::uint64_t, Sum> sums;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    std::uint64_t at = file.parent;
    for (std::size_t visited = 0; visited <= k_max_ancestors; ++visited) {
      auto folder = map.find(at);
      if (folder == map.end()) break;
      if (folder->second.depth <= max_depth) {
        Sum& s = sums[at];
        s.size += file.size;
        s.modified = std::max(s.modified, file.modified);
      }
      std::uint64_t parent = folder->second.parent;
      if (parent == 0 || parent == at) break;
      at = parent;
    }
  }
  std::vector<DiskSnapshotEntry> out;
  out.reserve(sums.size());
  for (const auto& [record, sum] : sums) {
    const auto& place = map.at(record);
    out.push_back({place.key, sum.size, place.depth, sum.modified});
  }
  std::sort(out.begin(), out.end(), [](const DiskSnapshotEntry& a, const DiskSnapshotEntry& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.path < b.path;
  });
  return out;
}

}  // namespace marsolin::disk_growth
