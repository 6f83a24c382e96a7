#pragma once
// What the deep junk scan reports: timed stages, the progress notice, the
// record of one drive and the whole result. No OS headers here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/stage_timing.h"
#include "scanner/junk/categories.h"

namespace marsolin::scanner::junk {

using marsolin::push_stage_duration;
using marsolin::StageDuration;
using marsolin::whole_ms_since;

struct DeepJunkProgress {
  std::string stage;
  std::string drive_letter;
  std::string message;
  std::uint64_t processed = 0;
  std::uint64_t matched_count = 0;
  std::uint64_t elapsed_ms = 0;
};

struct DeepJunkDriveResult {
  std::string drive_letter;  // "C:"
  std::string file_system;   // "NTFS" or "非 NTFS"
  std::string backend;       // "mft" or "walkdir"
  std::uint64_t matched_file_count = 0;
  std::uint64_t matched_size = 0;
  std::optional<std::string> warning;
  std::vector<StageDuration> stage_durations;
  std::uint64_t total_duration_ms = 0;
  std::uint64_t mft_fragments = 0;
  std::uint64_t mft_io_ms = 0;
  std::uint64_t mft_parse_ms = 0;
};

// A file a drive scan placed, with the category code the classifier gave.
struct MatchedFile {
  std::uint8_t code = 0;
  JunkFile file;
};

struct DriveScan {
  DeepJunkDriveResult record;
  std::vector<MatchedFile> files;  // sorted by path
};

struct DeepJunkScanResult {
  std::string scan_mode = "deep";
  std::string scan_id;
  std::vector<CategoryResult> categories;
  std::uint64_t total_size = 0;
  std::uint64_t total_file_count = 0;
  std::uint64_t scan_duration_ms = 0;
  std::int64_t scan_timestamp = 0;
  std::vector<DeepJunkDriveResult> drives;
  std::vector<StageDuration> outer_stages;
  std::uint64_t emit_wait_ms = 0;
};

void to_json(Json& j, const DeepJunkProgress& p);
void to_json(Json& j, const DeepJunkDriveResult& d);
void to_json(Json& j, const DeepJunkScanResult& r);

}  // namespace marsolin::scanner::junk
