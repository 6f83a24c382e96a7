#pragma once
// What the folder-size scan hands to the page, the settings its worker takes
// and the candidates it shapes its answer from. No OS headers here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "scanner/hotspot/folder_totals.h"

namespace marsolin::scanner::hotspot {

struct HotspotFolder {
  std::string path;
  std::string name;  // "" for a drive root
  std::uint64_t total_size = 0;
  std::uint64_t file_count = 0;
  std::int64_t last_modified = 0;  // Unix milliseconds; 0 from the walk
  std::string parent_type;
  bool is_cache = false;
  bool is_program = false;
  bool is_safe_to_clean = false;
  bool is_protected = false;
  std::vector<HotspotFolder> children;
  std::uint8_t depth = 0;
};

struct HotspotScanResult {
  std::vector<HotspotFolder> entries;
  std::uint64_t total_folders_scanned = 0;
  std::uint64_t scan_duration_ms = 0;
  std::uint64_t scanned_total_size = 0;
  bool is_full_scan = false;
};

struct HotspotScanProgress {
  std::string current_dir;
  std::uint64_t scanned_dirs = 0;
  std::uint64_t found_entries = 0;
  std::uint64_t total_size = 0;
  std::uint64_t total_first_level_dirs = 0;
  std::uint64_t completed_roots = 0;
  std::string backend;
  std::string stage;
  std::string message;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t stage_elapsed_ms = 0;
  std::string detail;
};

struct HotspotScanSettings {
  std::size_t top_n = 50;
  std::size_t max_depth = 3;                  // display depth, 2..4
  std::uint64_t size_threshold = 52'428'800;  // bytes, at least 1 MiB
  char drive_letter = 'C';
  bool full_scan = false;
  bool ignore_system_dirs = true;
  std::uint8_t walk_depth = k_walk_depth;

  static constexpr std::uint8_t k_walk_depth = 6;
};

// One measured folder waiting to become a `HotspotFolder`.
struct HotspotCandidate {
  std::string path;
  FolderTotals totals;
  std::uint8_t depth = 0;  // components below the scan root
};

void to_json(Json& j, const HotspotFolder& f);
void to_json(Json& j, const HotspotScanResult& r);
void to_json(Json& j, const HotspotScanProgress& p);

inline constexpr const char* k_progress_event = "hotspot-scan:progress";
inline constexpr const char* k_cancelled_event = "hotspot-scan:cancelled";

}  // namespace marsolin::scanner::hotspot
