#include "volume_index/record_paths.h"

#include <algorithm>

namespace marsolin::scanner::mft {

void FolderStore::add(const MftRecord& folder) {
  if (!entries_.empty() && entries_.back().number >= folder.record_number) in_order_ = false;
  entries_.push_back({folder.record_number, folder.parent_record, static_cast<std::uint32_t>(names_.size()),
                      static_cast<std::uint32_t>(folder.file_name.size())});
  names_ += folder.file_name;
}

void FolderStore::finish() {
  if (!in_order_) {
    // Stable: of two entries with one number the later wins, as in a list.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.number < b.number; });
    auto last = std::unique(entries_.rbegin(), entries_.rend(),
                            [](const Entry& a, const Entry& b) { return a.number == b.number; });
    entries_.erase(entries_.begin(), last.base());
    in_order_ = true;
  }
  entries_.shrink_to_fit();
  names_.shrink_to_fit();
}

std::optional<RecordPlace> FolderStore::find(std::uint64_t record) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), record,
                             [](const Entry& e, std::uint64_t n) { return e.number < n; });
  if (it == entries_.end() || it->number != record) return std::nullopt;
  return RecordPlace{it->parent, name_of(*it)};
}

namespace {

std::string drive_root(char drive_letter) {
  std::string root;
  root.push_back(drive_letter);
  root += ":\\";
  return root;
}

}  // namespace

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
  paths_.emplace(k_root_record, drive_root(drive_letter));
}

RecordPaths::RecordPaths(RecordLookup lookup, char drive_letter) : lookup_(std::move(lookup)) {
  paths_.emplace(k_root_record, drive_root(drive_letter));
}

bool RecordPaths::resolve(std::uint64_t record) {
  // Walks up iteratively: a damaged table can make a chain as long as the list.
  chain_.clear();
  on_chain_.clear();
  std::uint64_t at = record;
  while (!paths_.count(at)) {
    if (!on_chain_.insert(at).second) return false;
    auto place = find(at);
    if (!place) return false;
    chain_.emplace_back(at, *place);
    at = place->parent;
  }
  for (auto n = chain_.rbegin(); n != chain_.rend(); ++n) {
    const std::string& parent = paths_.at(n->second.parent);
    std::string path;
    path.reserve(parent.size() + 1 + n->second.name.size());
    path = parent;
    if (path.empty() || path.back() != '\\') path.push_back('\\');
    path += n->second.name;
    paths_.emplace(n->first, std::move(path));
  }
  return true;
}

std::optional<RecordPlace> RecordPaths::find(std::uint64_t record) const {
  if (lookup_) return lookup_(record);
  const MftRecord* r = nullptr;
  if (!index_.empty() || sorted_.empty()) {
    auto it = index_.find(record);
    if (it != index_.end()) r = it->second;
  } else {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), record,
                               [](const MftRecord& m, std::uint64_t n) { return m.record_number < n; });
    if (it != sorted_.end() && it->record_number == record) r = &*it;
  }
  if (!r) return std::nullopt;
  return RecordPlace{r->parent_record, r->file_name};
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
