#pragma once
// The walk engine's accounting: files are summed by the folder that holds
// them while the walk runs, and rolled up to every listed ancestor at the
// end. Every file below a folder counts in its totals; the listing depth
// only bounds which folders get an entry. No OS headers here.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scanner/hotspot/folder_totals.h"

namespace marsolin::scanner::hotspot {

class FolderTally {
 public:
  // `relative_dir`: the folder holding the file, below the walk's root,
  // components joined by "\" ("" for the root itself).
  void add_file(std::wstring_view relative_dir, std::uint64_t size);
  void merge(FolderTally&& other);

  struct Rolled {
    FolderTotals root;
    // Relative folder path to totals, for folders 1..listing_depth below the root.
    std::unordered_map<std::wstring, FolderTotals> folders;
  };
  Rolled roll_up(std::uint32_t listing_depth) const;

 private:
  std::unordered_map<std::wstring, FolderTotals> direct_;
  // Files of one folder mostly come one after another.
  std::wstring last_dir_;
  FolderTotals* last_totals_ = nullptr;
};

}  // namespace marsolin::scanner::hotspot
