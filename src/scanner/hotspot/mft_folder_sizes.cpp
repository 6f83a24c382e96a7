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
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> children;
  children.reserve(records.size() / 6);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    if (r.is_directory && r.record_number != 0) children[r.parent_record].push_back(i);
  }
  folders_.emplace(mft::k_root_record, Folder{drive_root(drive_letter), 0, 0});
  std::deque<std::size_t> queue;
  if (auto it = children.find(mft::k_root_record); it != children.end()) queue.assign(it->second.begin(), it->second.end());
  while (!queue.empty()) {
    const auto& r = records[queue.front()];
    queue.pop_front();
    if (folders_.count(r.record_number)) continue;
    auto parent = folders_.find(r.parent_record);
    if (parent == folders_.end()) continue;
    std::uint16_t depth = parent->second.depth == std::numeric_limits<std::uint16_t>::max()
                              ? parent->second.depth
                              : static_cast<std::uint16_t>(parent->second.depth + 1);
    Folder folder{join_path(parent->second.path, r.file_name), r.parent_record, depth};
    folders_.emplace(r.record_number, std::move(folder));
    if (depth > deepest_) deepest_ = depth;
    if (auto it = children.find(r.record_number); it != children.end()) {
      queue.insert(queue.end(), it->second.begin(), it->second.end());
    }
  }
  sizes_.reserve(folders_.size());
}

MftFolderSizes::FileScan MftFolderSizes::add_file_sizes(std::span<const mft::MftRecord> records) {
  FileScan scan;
  for (const auto& r : records) {
    if (r.is_directory || r.record_number == 0 || !is_placed(r.parent_record)) continue;
    ++scan.files;
    if (!r.has_size) {
      scan.unsized.push_back({r.parent_record, r.file_name});
    } else if (r.data_size != 0) {
      add_file(r.parent_record, r.data_size, seconds_to_ms(r.modified_secs));
    }
  }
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

