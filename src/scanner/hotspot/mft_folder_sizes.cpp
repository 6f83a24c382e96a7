#include "scanner/hotspot/mft_folder_sizes.h"

#include <deque>
#include <limits>

namespace marsolin::scanner::hotspot {
namespace {

std::int64_t seconds_to_ms(std::uint64_t secs) {
  constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 1000;
  return secs > limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(secs * 1000);
}

}  // namespace

MftFolderSizes::MftFolderSizes(std::span<const mft::MftRecord> records, char drive_letter) {
  for (const auto& r : records) add(r);
  place_folders(drive_letter);
}

void MftFolderSizes::add(const mft::MftRecord& r) {
  if (r.record_number == 0) return;
  if (r.is_directory) {
    store_.add(r);
    return;
  }
  Tally& t = tallies_[r.parent_record];
  ++t.files;
  if (!r.has_size) {
    t.unsized.push_back(r.file_name);
  } else if (r.data_size != 0) {
    add_totals(t.sized, FolderTotals{r.data_size, 1, seconds_to_ms(r.modified_secs)});
  }
}

void MftFolderSizes::place_folders(char drive_letter) {
  store_.finish();
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> children;  // parent → child folders
  children.reserve(store_.size());
  store_.for_each(
      [&](std::uint64_t number, std::uint64_t parent, std::string_view) { children[parent].push_back(number); });
  folders_.emplace(mft::k_root_record, Folder{drive_root(drive_letter), 0, 0});
  std::deque<std::uint64_t> queue;
  if (auto it = children.find(mft::k_root_record); it != children.end())
    queue.assign(it->second.begin(), it->second.end());
  while (!queue.empty()) {
    std::uint64_t number = queue.front();
    queue.pop_front();
    if (folders_.count(number)) continue;
    auto place = store_.find(number);
    auto parent = folders_.find(place->parent);
    if (parent == folders_.end()) continue;
    std::uint16_t depth = parent->second.depth == std::numeric_limits<std::uint16_t>::max()
                              ? parent->second.depth
                              : static_cast<std::uint16_t>(parent->second.depth + 1);
    Folder folder{join_path(parent->second.path, std::string(place->name)), place->parent, depth};
    folders_.emplace(number, std::move(folder));
    if (depth > deepest_) deepest_ = depth;
    if (auto it = children.find(number); it != children.end())
      queue.insert(queue.end(), it->second.begin(), it->second.end());
  }
  sizes_.reserve(folders_.size());
}

MftFolderSizes::FileScan MftFolderSizes::add_file_sizes() {
  FileScan scan;
  for (auto& [parent, tally] : tallies_) {
    if (!is_placed(parent)) continue;
    scan.files += tally.files;
    if (tally.sized.file_count != 0) add_totals(sizes_[parent], tally.sized);
    for (auto& name : tally.unsized) scan.unsized.push_back({parent, std::move(name)});
  }
  tallies_.clear();
  return scan;
}

const std::string* MftFolderSizes::folder_path(std::uint64_t record) const {
  auto it = folders_.find(record);
  return it == folders_.end() ? nullptr : &it->second.path;
}

void MftFolderSizes::add_file(std::uint64_t folder, std::uint64_t size, std::int64_t modified_ms) {
  add_totals(sizes_[folder], FolderTotals{size, 1, modified_ms});
}

FolderSizeMap MftFolderSizes::aggregate() {
  std::vector<std::vector<std::uint64_t>> by_depth(std::size_t{deepest_} + 1);
  for (const auto& [record, folder] : folders_) by_depth[folder.depth].push_back(record);
  for (std::size_t d = by_depth.size(); d-- > 0;) {
    for (std::uint64_t record : by_depth[d]) {
      auto own = sizes_.find(record);
      if (own == sizes_.end()) continue;
      std::uint64_t parent = folders_.at(record).parent;
      if (parent == 0 || parent == record || !is_placed(parent)) continue;
      FolderTotals totals = own->second;  // copied: the parent's insert may rehash
      add_totals(sizes_[parent], totals);
    }
  }
  FolderSizeMap out;
  out.reserve(sizes_.size());
  for (const auto& [record, totals] : sizes_) {
    if (auto it = folders_.find(record); it != folders_.end()) out.emplace(it->second.path, totals);
  }
  return out;
}

}  // namespace marsolin::scanner::hotspot
