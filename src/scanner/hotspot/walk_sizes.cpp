#include "scanner/hotspot/walk_sizes.h"

#include <memory>
#include <mutex>

#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/hotspot/folder_tally.h"
#include "scanner/hotspot/hotspot_rules.h"

namespace marsolin::scanner::hotspot {
namespace {

// Directory reads run on several threads; each keeps its own tally and they
// are merged once the walk ended.
class TalliesPerThread {
 public:
  FolderTally& mine() {
    thread_local std::uint64_t cached_walk = 0;
    thread_local FolderTally* cached = nullptr;
    if (cached_walk != id_) {
      std::lock_guard guard(lock_);
      all_.push_back(std::make_unique<FolderTally>());
      cached = all_.back().get();
      cached_walk = id_;
    }
    return *cached;
  }

  FolderTally merged() {
    FolderTally out;
    for (auto& t : all_) out.merge(std::move(*t));
    return out;
  }

 private:
  static std::uint64_t next_id() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
  }
  const std::uint64_t id_ = next_id();
  std::mutex lock_;
  std::vector<std::unique_ptr<FolderTally>> all_;
};

std::wstring_view folder_of(std::wstring_view relative, std::wstring_view name) {
  std::wstring_view dir = relative.substr(0, relative.size() - std::min(relative.size(), name.size()));
  while (!dir.empty() && dir.back() == L'\\') dir.remove_suffix(1);
  return dir;
}

}  // namespace

WalkSizes walk_directory_sizes(std::string_view root, std::uint8_t listing_depth, const std::atomic<bool>& cancel,
                               bool skip_system_stores) {
  return walk_directory_sizes(root, listing_depth, cancel, skip_system_stores, root);
}

WalkSizes walk_directory_sizes(std::string_view root, std::uint8_t listing_depth, const std::atomic<bool>& cancel,
                               bool skip_system_stores, std::string_view keys_under) {
  WalkSizes out;
  if (cancel.load(std::memory_order_relaxed)) return out;
  TalliesPerThread tallies;
  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::WalkEntry& e) {
    if (is_system_volume_information(e.name) || (skip_system_stores && is_system_store_dir_name(e.name))) {
      return platform::WalkStep::skip;
    }
    if (e.is_file()) tallies.mine().add_file(folder_of(e.relative, e.name), e.size);
    return platform::WalkStep::enter;
  };
  visitor.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.cancel = &cancel;
  platform::walk_parallel(std::filesystem::path(platform::to_wide(root)), visitor, options);

  auto rolled = tallies.merged().roll_up(listing_depth);
  out.root_totals = rolled.root;
  std::string base = folder_key(keys_under);
  out.folders.reserve(rolled.folders.size());
  for (const auto& [relative, totals] : rolled.folders) {
    out.folders.emplace(join_path(base, platform::to_utf8(relative)), totals);
  }
  return out;
}

Result<std::vector<std::string>> list_first_level_folders(std::string_view drive_root) {
  std::vector<std::string> out;
  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::WalkEntry& e) {
    if (e.is_dir()) {
      std::string name = e.utf8_name();
      if (!is_skipped_top_level_name(name)) out.push_back(e.utf8_path());
    }
    return platform::WalkStep::skip;
  };
  visitor.failure = [](const platform::WalkFailure& f) {
    return f.depth == 0 ? platform::WalkStep::stop : platform::WalkStep::skip;
  };
  platform::WalkOptions options;
  options.max_depth = 1;
  auto outcome = platform::walk(std::filesystem::path(platform::to_wide(drive_root)), visitor, options);
  if (outcome.end == platform::WalkEnd::failed && outcome.failure) return err(outcome.failure->text);
  return out;
}

}  // namespace marsolin::scanner::hotspot
