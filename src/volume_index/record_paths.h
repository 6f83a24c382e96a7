#pragma once
// Full paths for the few records a scan keeps, built by walking up the
// parent references; every folder built on the way is remembered, so each
// is built once. No OS headers here.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "volume_index/mft_record.h"

namespace marsolin::scanner::mft {

using RecordPathMap = std::unordered_map<std::uint64_t, std::string>;

// A record's place: its parent and its name.
struct RecordPlace {
  std::uint64_t parent = 0;
  std::string_view name;
};
using RecordLookup = std::function<std::optional<RecordPlace>(std::uint64_t record)>;

// The folders of a table, kept while it streams by: number, parent and name
// only, the names in one block. What a scan needs to place the few records
// it keeps, at a fraction of the records' own size.
class FolderStore {
 public:
  void add(const MftRecord& folder);
  // Call once every folder is added (records completed from extension
  // records arrive last, out of order).
  void finish();
  std::optional<RecordPlace> find(std::uint64_t record) const;
  std::size_t size() const { return entries_.size(); }
  template <class Fn>
  void for_each(Fn fn) const {
    for (const auto& e : entries_) fn(e.number, e.parent, name_of(e));
  }

 private:
  struct Entry {
    std::uint64_t number;
    std::uint64_t parent;
    std::uint32_t name_at;
    std::uint32_t name_length;
  };
  std::string_view name_of(const Entry& e) const { return std::string_view(names_).substr(e.name_at, e.name_length); }
  std::vector<Entry> entries_;
  std::string names_;
  bool in_order_ = true;
};

class RecordPaths {
 public:
  // Borrows `records`; a later record replaces an earlier one of the same number.
  RecordPaths(std::span<const MftRecord> records, char drive_letter);
  // Places records through `lookup`.
  RecordPaths(RecordLookup lookup, char drive_letter);

  // Places `record` and its folders; false when its chain leaves the list or loops.
  bool resolve(std::uint64_t record);
  const std::string* path_of(std::uint64_t record) const;

  const RecordPathMap& paths() const { return paths_; }
  RecordPathMap take_paths() { return std::move(paths_); }

 private:
  std::optional<RecordPlace> find(std::uint64_t record) const;

  // The reader's list is in increasing record number and is searched as it
  // is; any other list gets a hash index.
  std::span<const MftRecord> sorted_;
  std::unordered_map<std::uint64_t, const MftRecord*> index_;
  RecordLookup lookup_;
  RecordPathMap paths_;
  std::vector<std::pair<std::uint64_t, RecordPlace>> chain_;
  std::unordered_set<std::uint64_t> on_chain_;
};

// Paths of the wanted records (those that can be placed), of the folders
// above them, and of the root ("C:\").
RecordPathMap rebuild_record_paths(std::span<const MftRecord> records, char drive_letter,
                                   const std::unordered_set<std::uint64_t>& wanted);

}  // namespace marsolin::scanner::mft
