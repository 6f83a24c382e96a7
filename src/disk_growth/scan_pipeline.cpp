#include "disk_growth/scan_pipeline.h"

#include "disk_growth/growth_details.h"
#include "platform/drive_letter.h"
#include "platform/known_folders.h"

namespace marsolin::disk_growth {

void to_json(Json& j, const DiskGrowthScanResult& r) {
  j = Json{{"drive_letter", r.drive_letter},
           {"total_size", r.total_size},
           {"total_files_scanned", r.total_files_scanned},
           {"scan_duration_ms", r.scan_duration_ms},
           {"root_path", r.root_path}};
  j["previous_scan_time"] = r.previous_scan_time ? Json(*r.previous_scan_time) : Json(nullptr);
  j["current_scan_time"] = r.current_scan_time;
  j["backend"] = r.backend;
  j["phase_durations"] = r.phase_durations;
  j["mft_size_count"] = r.mft_size_count;
  j["metadata_fallback_count"] = r.metadata_fallback_count;
  j["mft_fragments"] = r.mft_fragments;
  j["mft_io_ms"] = r.mft_io_ms;
  j["mft_parse_ms"] = r.mft_parse_ms;
  j["analyze"] = r.analyze;
  j["growth"] = r.growth;
}

Result<char> resolve_growth_drive(const std::optional<std::string>& drive) {
  std::string text = drive ? *drive : platform::environment_text(L"SystemDrive").value_or("C:");
  auto letter = platform::drive_letter_in(text);
  if (!letter) return err("无效的磁盘盘符");
  return *letter;
}

Result<DiskGrowthScanResult> run_disk_growth_scan(EventSink* sink, const std::optional<std::string>& drive,
                                                  std::optional<std::uint64_t> max_change_entries,
                                                  const cleaner::CleanerServices& cleaner,
                                                  const DiskGrowthServices& services) {
  auto letter = resolve_growth_drive(drive);
  if (!letter) return std::move(letter).take_error();
  std::string label = std::string(1, *letter) + " 盘";
  std::size_t limit = growth_entry_limit(max_change_entries);

  auto data_dir = cleaner.data_directory();
  if (!data_dir) return std::move(data_dir).take_error();
  auto where = snapshot_dir(*data_dir, std::string(1, *letter));
  if (!where) return std::move(where).take_error();
  forget_growth_records(*where);
  auto previous = load_latest_snapshot(*where);
  if (!previous) return std::move(previous).take_error();

  auto scan = scan_drive_mft_sizes(std::string(1, *letter), sink, services.scan);
  if (!scan) return std::move(scan).take_error();
  DiskSnapshot current = build_snapshot(*scan, services.clock);
  GrowthReport report = compare_snapshots(current, *previous ? &**previous : nullptr, limit, label);

  SnapshotStoreServices store{services.clock, cleaner, services.after_shard_line};
  FileList files = std::move(scan->files);
  auto saved = save_snapshot(*where, *scan, std::move(files), store);
  if (!saved) return std::move(saved).take_error();

  DiskGrowthScanResult r;
  if (!report.entries.empty()) {
    r.analyze.entries = analyze_growth_entries(report.entries);
    for (const auto& e : report.entries) {
      if (e.diff > 0) r.analyze.increased_size += static_cast<std::uint64_t>(e.diff);
      if (e.diff < 0) r.analyze.decreased_size += std::uint64_t(0) - static_cast<std::uint64_t>(e.diff);
    }
  } else {
    r.analyze.entries = analyze_top_folders(scan->folders, 50);
  }
  r.analyze.changed_size = report.total_growth < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(report.total_growth)
                                                   : static_cast<std::uint64_t>(report.total_growth);
  r.drive_letter = std::string(1, *letter) + ":";
  r.total_size = scan->total_size;
  r.total_files_scanned = scan->total_files;
  r.scan_duration_ms = scan->scan_duration_ms;
  r.root_path = scan->root_path;
  if (*previous) r.previous_scan_time = (*previous)->date;
  r.current_scan_time = current.date;
  r.backend = scan->backend;
  r.phase_durations = scan->phase_durations;
  r.mft_size_count = scan->mft_size_count;
  r.metadata_fallback_count = scan->metadata_fallback_count;
  r.mft_fragments = scan->mft_fragments;
  r.mft_io_ms = scan->mft_io_ms;
  r.mft_parse_ms = scan->mft_parse_ms;
  r.growth = std::move(report);
  return r;
}

}  // namespace marsolin::disk_growth
