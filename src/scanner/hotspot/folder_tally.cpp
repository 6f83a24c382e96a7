#include "scanner/hotspot/folder_tally.h"

namespace marsolin::scanner::hotspot {
void FolderTally::add_file(std::wstring_view relative_dir, std::uint64_t size) {
  if (!last_totals_ || relative_dir != last_dir_) {
    last_dir_.assign(relative_dir);
    last_totals_ = &direct_[last_dir_];
  }
  add_totals(*last_totals_, FolderTotals{size, 1, 0});
}

void FolderTally::merge(FolderTally&& other) {
  for (auto& [dir, totals] : other.direct_) add_totals(direct_[dir], totals);
  other.direct_.clear();
  other.last_totals_ = nullptr;
  last_totals_ = nullptr;
}

FolderTally::Rolled FolderTally::roll_up(std::uint32_t listing_depth) const {
  Rolled out;
  std::wstring prefix;
  for (const auto& [dir, totals] : direct_) {
    add_totals(out.root, totals);
    prefix.clear();
    std::uint32_t depth = 0;
    std::size_t at = 0;
    while (at < dir.size() && depth < listing_depth) {
      std::size_t end = dir.find(L'\\', at);
      if (end == std::wstring::npos) end = dir.size();
      if (end > at) {
        if (!prefix.empty()) prefix.push_back(L'\\');
        prefix.append(dir, at, end - at);
        ++depth;
        add_totals(out.folders[prefix], totals);
      }
      at = end + 1;
    }
  }
  return out;
}

}  // namespace marsolin::scanner::hotspot
