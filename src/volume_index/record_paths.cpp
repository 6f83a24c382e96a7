#include "volume_index/record_paths.h"

#include <algorithm>

namespace marsolin::scanner::mft {

RecordPaths::RecordPaths(std::span<const MftRecord> records, char drive_letter) {
  bool increasing = std::adjacent_find(records.begin(), records.end(), [](const MftRecord& a, const MftRecord& b) {
                      return a.record_number >= b.record_number;
                    }) == records.end();
  if (increasing) {
    sorted_ = records;
  } else {
    index_.reserve(records.size());
    for (const auto& r : records) index_.insert_or_assign(r.record_number, &r);
  }
  std::string root;
  root.push_back(drive_letter);
  root += ":\\";
  paths_.emplace(k_root_record, std::move(root));
}

bool RecordPaths::resolve(std::uint64_t record) {
  // Walks up iteratively: a damaged table can make a chain as long as the list.
  chain_.clear();
  on_chain_.clear();
  std::uint64_t at = record;
  while (!paths_.count(at)) {
    if (!on_chain_.insert(at).second) return false;
    const MftRecord* r = find(at);
    if (!r) return false;
    chain_.push_back(at);
    at = r->parent_record;
  }
  for (auto n = chain_.rbegin(); n != chain_.rend(); ++n) {
    const MftRecord& r = *find(*n);
    const std::string& parent = paths_.at(r.parent_record);
    std::string path;
    path.reserve(parent.size() + 1 + r.file_name.size());
    path = parent;
    if (path.empty() || path.back() != '\\') path.push_back('\\');
    path += r.file_name;
    paths_.emplace(*n, std::move(path));
  }
  return true;
}

const MftRecord* RecordPaths::find(std::uint64_t record) const {
  if (!index_.empty() || sorted_.empty()) {
    auto it = index_.find(record);
    return it == index_.end() ? nullptr : it->second;
  }
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), record,
                             [](const MftRecord& r, std::uint64_t n) { return r.record_number < n; });
  return it != sorted_.end() && it->record_number == record ? &*it : nullptr;
}

const std::string* RecordPaths::path_of(std::uint64_t record) const {
  auto it = paths_.find(record);
  return it == paths_.end() ? nullptr : &it->second;
}

RecordPathMap rebuild_record_paths(std::span<const MftRecord> records, char drive_letter,
                                   const std::unordered_set<std::uint64_t>& wanted) {
  RecordPaths paths(records, drive_letter);
  for (std::uint64_t n : wanted) paths.resolve(n);
  return paths.take_paths();
}

}  // namespace marsolin::scanner::mft
