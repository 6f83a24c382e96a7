#include "scanner/hotspot/hotspot_select.h"

#include <algorithm>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace marsolin::scanner::hotspot {
namespace {

template <class T>
void sort_largest_first(std::vector<T>& list) {
  std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) {
    if constexpr (std::is_same_v<T, HotspotCandidate>) {
      return a.totals.total_size > b.totals.total_size;
    } else {
      return a.total_size > b.total_size;
    }
  });
}

std::uint8_t clamp_depth(std::size_t depth) { return static_cast<std::uint8_t>(std::min<std::size_t>(depth, 255)); }

// Parent folder key to the positions of its candidates, in candidate order.
using ParentIndex = std::unordered_map<std::string, std::vector<std::size_t>>;

std::vector<HotspotFolder> appdata_children(std::string_view folder, std::uint8_t depth, std::size_t limit,
                                            const std::vector<HotspotCandidate>& candidates,
                                            const ParentIndex& by_parent) {
  std::vector<HotspotFolder> out;
  if (depth > limit) return out;
  auto it = by_parent.find(folder_key(folder));
  if (it == by_parent.end()) return out;
  for (std::size_t at : it->second) {
    const auto& c = candidates[at];
    if (c.depth != depth) continue;
    HotspotFolder f = classify_hotspot_folder(c.path, c.totals, c.depth, false);
    f.children = appdata_children(c.path, static_cast<std::uint8_t>(depth + 1), limit, candidates, by_parent);
    out.push_back(std::move(f));
  }
  sort_largest_first(out);
  if (out.size() > 3) out.resize(3);
  return out;
}

}  // namespace

std::vector<HotspotFolder> build_appdata_tree(const std::vector<HotspotCandidate>& candidates, std::size_t max_depth,
                                              std::size_t top_n) {
  ParentIndex by_parent;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (auto parent = parent_key(candidates[i].path)) by_parent[*parent].push_back(i);
  }
  std::vector<HotspotFolder> top;
  for (const auto& c : candidates) {
    if (c.depth != 1) continue;
    HotspotFolder f = classify_hotspot_folder(c.path, c.totals, 1, false);
    f.children = appdata_children(c.path, 2, max_depth + 1, candidates, by_parent);
    top.push_back(std::move(f));
  }
  sort_largest_first(top);
  if (top.size() > top_n) top.resize(top_n);
  return top;
}

WholeDriveScan::WholeDriveScan(const HotspotScanSettings& settings, std::string drive_root)
    : settings_(settings), drive_root_(std::move(drive_root)) {}

std::uint8_t WholeDriveScan::drive_depth(std::string_view path) const {
  return clamp_depth(depth_below(drive_root_, path).value_or(0));
}

void WholeDriveScan::add_first_level_walk(std::string_view folder, const FolderTotals& folder_totals,
                                          FolderSizeMap folders) {
  std::uint8_t d1 = drive_depth(folder);
  bool skip_listing = settings_.ignore_system_dirs && is_protected_hotspot_path(folder);
  for (auto& [path, totals] : folders) {
    auto [it, inserted] = drive_map_.try_emplace(path, totals);
    if (!inserted && totals.total_size > it->second.total_size) it->second = totals;
  }
  if (folder_totals.file_count > 0) {
    ++scanned_;
    total_ += folder_totals.total_size;
    if (folder_totals.total_size >= settings_.size_threshold) {
      candidates_.push_back(classify_hotspot_folder(folder, folder_totals, d1, true));
    }
  }
  if (!skip_listing) {
    for (const auto& [path, totals] : folders) {
      if (totals.total_size < settings_.size_threshold) continue;
      std::uint8_t depth = drive_depth(path);
      if (depth > d1 + settings_.max_depth) continue;
      ++scanned_;
      candidates_.push_back(classify_hotspot_folder(path, totals, depth, true));
    }
  }
  ++completed_;
}

void WholeDriveScan::add_drive_map(FolderSizeMap map, const std::vector<std::string>& first_level) {
  drive_map_ = std::move(map);
  if (auto root = drive_map_.find(folder_key(drive_root_)); root != drive_map_.end()) {
    total_ = root->second.total_size;
  }
  for (const auto& [path, totals] : drive_map_) {
    if (totals.total_size < settings_.size_threshold) continue;
    auto k = depth_below(drive_root_, path);
    if (!k || *k < 1 || *k > settings_.max_depth) continue;
    ++scanned_;
    candidates_.push_back(classify_hotspot_folder(path, totals, clamp_depth(*k), true));
  }
  for (const auto& folder : first_level) {
    auto it = drive_map_.find(folder_key(folder));
    if (it == drive_map_.end() || it->second.total_size < settings_.size_threshold) continue;
    candidates_.push_back(classify_hotspot_folder(it->first, it->second, drive_depth(it->first), true));
  }
}

std::vector<HotspotFolder> WholeDriveScan::partial_entries() const {
  std::vector<HotspotFolder> out = candidates_;
  sort_largest_first(out);
  if (out.size() > settings_.top_n) out.resize(settings_.top_n);
  return out;
}

ChildMap WholeDriveScan::child_map() const {
  ChildMap children;
  for (const auto& [path, totals] : drive_map_) {
    auto parent = parent_key(path);
    if (!parent || same_path(*parent, path)) continue;
    if (totals.total_size < settings_.size_threshold) continue;
    std::string_view name = last_component(path);
    if (settings_.ignore_system_dirs && (is_system_store_dir_name(name) || is_windows_core_dir_name(name))) continue;
    if (is_skipped_top_level_name(name)) continue;
    children[*parent].push_back({path, totals, drive_depth(path)});
  }
  for (auto& [parent, list] : children) sort_largest_first(list);
  return children;
}

std::vector<HotspotFolder> WholeDriveScan::select_entries() const {
  ChildMap children = child_map();
  auto smaller = [](const HotspotFolder& a, const HotspotFolder& b) { return a.total_size < b.total_size; };
  std::priority_queue<HotspotFolder, std::vector<HotspotFolder>, decltype(smaller)> heap(smaller);
  for (const auto& c : candidates_) {
    if (settings_.ignore_system_dirs && is_windows_core_dir_name(std::string_view(c.name))) continue;
    heap.push(c);
  }
  std::unordered_set<std::string> chosen_paths;
  std::vector<HotspotFolder> chosen;
  while (!heap.empty() && chosen.size() < settings_.top_n) {
    HotspotFolder f = heap.top();
    heap.pop();
    std::string key = folder_key(f.path);
    bool open_up = f.is_protected ? settings_.ignore_system_dirs : (f.total_size > k_open_up_size || f.depth < 2);
    if (open_up) {
      auto it = children.find(key);
      if (it != children.end() && !it->second.empty()) {
        for (const auto& child : it->second) {
          if (chosen_paths.count(folder_key(child.path))) continue;
          heap.push(classify_hotspot_folder(child.path, child.totals, child.depth, true));
        }
        continue;
      }
    }
    if (chosen_paths.insert(key).second) chosen.push_back(std::move(f));
  }
  for (auto& f : chosen) {
    auto limit = clamp_depth(std::size_t{f.depth} + (std::max<std::size_t>(settings_.max_depth, 1) - 1));
    f.children = build_hotspot_children(f.path, limit, children, true);
  }
  return chosen;
}

}  // namespace marsolin::scanner::hotspot
