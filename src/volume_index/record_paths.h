#pragma once
// Full paths for the few records a scan keeps, built by walking up the
// parent references; every folder built on the way is remembered, so each
// is built once. No OS headers here.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "volume_index/mft_record.h"

namespace marsolin::scanner::mft {

using RecordPathMap = std::unordered_map<std::uint64_t, std::string>;

class RecordPaths {
 public:
  // Borrows `records`; a later record replaces an earlier one of the same number.
  RecordPaths(std::span<const MftRecord> records, char drive_letter);

  // Places `record` and its folders; false when its chain leaves the list or loops.
  bool resolve(std::uint64_t record);
  const std::string* path_of(std::uint64_t record) const;

  const RecordPathMap& paths() const { return paths_; }
  RecordPathMap take_paths() { return std::move(paths_); }

 private:
  const MftRecord* find(std::uint64_t record) const;

  // The reader's list is in increasing record number and is searched as it
  // is; any other list gets a hash index.
  std::span<const MftRecord> sorted_;
  std::unordered_map<std::uint64_t, const MftRecord*> index_;
  RecordPathMap paths_;
  std::vector<std::uint64_t> chain_;
  std::unordered_set<std::uint64_t> on_chain_;
};

// Paths of the wanted records (those that can be placed), of the folders
// above them, and of the root ("C:\").
RecordPathMap rebuild_record_paths(std::span<const MftRecord> records, char drive_letter,
                                   const std::unordered_set<std::uint64_t>& wanted);

}  // namespace marsolin::scanner::mft
