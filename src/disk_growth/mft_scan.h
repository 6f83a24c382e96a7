#pragma once
// The disk-growth volume scan: every folder and file of one fixed NTFS drive
// from its master file table (there is no walk), with the sizes the table
// lacks read from the file system, summed into the folders down to four
// levels below the root. Progress goes out as "disk-growth:progress".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/result.h"
#include "disk_growth/size_scan.h"
#include "platform/volumes.h"
#include "volume_index/mft_reader.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::disk_growth {

inline constexpr std::string_view k_progress_event = "disk-growth:progress";
inline constexpr std::string_view k_cancelled = "扫描已取消";

// Set by `cancel_disk_growth_scan`, cleared when a scan starts.
std::atomic<bool>& disk_growth_cancel_flag();
// The command `cancel_disk_growth_scan`: logs and sets the flag.
void cancel_disk_growth_scan();

struct StageDuration {
  std::string stage;
  std::uint64_t duration_ms = 0;
};

struct DriveSizeScan {
  std::vector<DiskSnapshotEntry> folders;  // depth 0 to 4, largest first
  FileList files;                          // every counted file
  FolderMap folder_map;                    // where the files' folders are
  std::string root_path;                   // "C:\"
  std::string backend = "mft";
  std::vector<StageDuration> phase_durations;
  std::uint64_t total_size = 0;
  std::uint64_t total_files = 0;
  std::uint64_t scan_duration_ms = 0;
  std::uint64_t mft_size_count = 0;
  std::uint64_t metadata_fallback_count = 0;
  std::uint64_t mft_fragments = 0;
  std::uint64_t mft_io_ms = 0;
  std::uint64_t mft_parse_ms = 0;
};

struct DiskGrowthProgress {
  std::string stage;
  std::string message;
  std::uint64_t processed = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t elapsed_ms = 0;
};
void to_json(Json& j, const DiskGrowthProgress& p);
void to_json(Json& j, const StageDuration& s);

// Sends one "disk-growth:progress"; nothing without a sink.
void emit_disk_growth_progress(EventSink* sink, std::chrono::steady_clock::time_point start, std::string stage,
                               std::string message, std::uint64_t processed, std::optional<std::uint64_t> total);

using VolumeOpener = std::function<Result<mft::NtfsVolume>(char drive_letter)>;
// Reads a drive's whole table: the step every 100,000 slots, the visitor for every record.
using TableReader = std::function<Result<mft::MftReadStats>(char drive_letter, const mft::ProgressStep& step,
                                                            const mft::RecordVisitor& visit)>;

// What the scan reads besides the table; a part left empty is the real one.
struct SizeScanServices {
  platform::VolumeProbe* volumes = nullptr;
  VolumeOpener open_volume;
  TableReader read_table;  // in place of the volume altogether (benchmarks)
  FileStampReader read_file_stamp;
  // Runs after each stage's start notice (tests hold a scan there).
  std::function<void(std::string_view stage)> at_stage;
};

// The first ASCII letter, upper-cased; "无效的磁盘盘符" without one.
Result<char> drive_letter_from_text(std::string_view text);

// Errors: "无效的磁盘盘符", "仅支持固定磁盘扫描: <root>", the volume's and the
// reader's texts, "扫描已取消".
[[nodiscard]] Result<DriveSizeScan> scan_drive_mft_sizes(std::string_view drive, EventSink* sink,
                                                         const SizeScanServices& services = {});

// The file system's length and last write of a file, by its key; the
// extended-length form, so deep paths are read too.
std::optional<FileStamp> read_file_stamp(const std::string& key);

}  // namespace marsolin::disk_growth
