#pragma once
// The disk-growth scan from start to answer: the drive, its newest stored
// snapshot, the volume scan, the comparison, the save of the new snapshot
// and the folder analysis.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "disk_growth/growth.h"
#include "disk_growth/mft_scan.h"
#include "disk_growth/snapshot.h"

namespace marsolin::disk_growth {

struct DiskGrowthScanResult {
  std::string drive_letter;  // "C:"
  std::uint64_t total_size = 0;
  std::uint64_t total_files_scanned = 0;
  std::uint64_t scan_duration_ms = 0;
  std::string root_path;
  std::optional<std::string> previous_scan_time;
  std::string current_scan_time;
  std::string backend;
  std::vector<StageDuration> phase_durations;
  std::uint64_t mft_size_count = 0;
  std::uint64_t metadata_fallback_count = 0;
  std::uint64_t mft_fragments = 0;
  std::uint64_t mft_io_ms = 0;
  std::uint64_t mft_parse_ms = 0;
  GrowthChangeSummary analyze;
  GrowthReport growth;
};
void to_json(Json& j, const DiskGrowthScanResult& r);

// What a scan reads besides its arguments and the cleaner's services (the
// data directory, the judge's places); empty parts are the real ones.
struct DiskGrowthServices {
  SizeScanServices scan;
  SnapshotClock clock;
  std::function<void(std::uint64_t lines)> after_shard_line;  // tests
};

// The drive letter of the argument, else of SystemDrive, else C; "无效的磁盘盘符".
Result<char> resolve_growth_drive(const std::optional<std::string>& drive);

[[nodiscard]] Result<DiskGrowthScanResult> run_disk_growth_scan(EventSink* sink,
                                                                const std::optional<std::string>& drive,
                                                                std::optional<std::uint64_t> max_change_entries,
                                                                const cleaner::CleanerServices& cleaner,
                                                                const DiskGrowthServices& services = {});

}  // namespace marsolin::disk_growth
