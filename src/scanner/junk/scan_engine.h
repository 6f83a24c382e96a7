#pragma once
// The category scan engine: one junk category walked into its files and
// totals, away from protected folders, Windows system files and browser
// storage; and the quick scan of several categories at once.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "scanner/junk/categories.h"

namespace marsolin::scanner::junk {

struct ScanEngine {
  std::vector<CleanupCategory> categories;
  std::size_t max_depth = 10;  // the root is depth 0, its entries depth 1
};

struct JunkScanResult {
  std::vector<CategoryResult> categories;
  std::uint64_t total_size = 0;
  std::uint64_t total_file_count = 0;
  std::uint64_t scan_duration_ms = 0;
  std::int64_t scan_timestamp = 0;
};
void to_json(Json& j, const JunkScanResult& r);

// The results of the quick scan's workers, in the order they finished.
struct SharedCategoryResults {
  std::mutex lock;
  std::vector<CategoryResult> results;
};

CategoryResult scan_category_files(const ScanEngine& engine, CleanupCategory category);
std::optional<JunkFile> junk_file_from_path(const std::filesystem::path& path, CleanupCategory category);
bool is_browser_storage_path(std::string_view path);
// Protected folders and Windows system files: what the walk never lists nor enters.
bool is_guarded_junk_path(std::string_view lowered_path);
// One root of a quick junk category as the scan walks it: where the file
// system leads it (display form) and the category's name patterns.
struct QuickJunkRoot {
  std::string root;
  std::vector<std::string> patterns;
};
// Every category's existing roots on this machine, the recycle bin aside
// (its items are the bin's own).
std::vector<QuickJunkRoot> quick_junk_roots();
// A path the quick scan would list from these roots: below one (or the root
// itself when that is a file) within the walk's depth, nowhere the walk skips,
// its name one the category wants. `path` is a full path, display form.
bool is_quick_junk_path(std::string_view path, const std::vector<QuickJunkRoot>& roots, std::size_t max_depth = 10);

void category_scan_worker(const std::shared_ptr<SharedCategoryResults>& shared, std::size_t max_depth,
                          CleanupCategory category);

// One thread per category. A file that more than one category found stays
// with the first of them in the engine's order and counts once.
JunkScanResult scan_categories_parallel(const ScanEngine& engine);

}  // namespace marsolin::scanner::junk
