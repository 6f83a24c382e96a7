#include "disk_growth/mft_scan.h"

#include <thread>

#include "core/log.h"
#include "disk_growth/keys.h"
#include "platform/drive_letter.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "volume_index/engine_choice.h"
#include "volume_index/mft_reader.h"

namespace marsolin::disk_growth {
namespace {

const diag::Logger g_log("varnwick_lib::disk_growth::mft_scan");
constexpr unsigned k_drive_fixed = 3;  // DRIVE_FIXED

std::uint64_t ms_since(std::chrono::steady_clock::time_point since) {
  auto d = std::chrono::steady_clock::now() - since;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class Stages {
 public:
  Stages(EventSink* sink, const SizeScanServices& services)
      : sink_(sink), services_(services), start_(std::chrono::steady_clock::now()) {}

  void begin(const char* stage, const char* message, std::uint64_t processed, std::optional<std::uint64_t> total) {
    emit_disk_growth_progress(sink_, start_, stage, message, processed, total);
    if (services_.at_stage) services_.at_stage(stage);
    stage_start_ = std::chrono::steady_clock::now();
  }
  void record(const char* stage) { durations.push_back({stage, ms_since(stage_start_)}); }
  void emit(const char* stage, const char* message, std::uint64_t processed, std::optional<std::uint64_t> total) {
    emit_disk_growth_progress(sink_, start_, stage, message, processed, total);
  }
  std::chrono::steady_clock::time_point start() const { return start_; }

  std::vector<StageDuration> durations;

 private:
  EventSink* sink_;
  const SizeScanServices& services_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point stage_start_;
};

Result<void> check_growth_cancelled(const std::atomic<bool>& cancel) {
  if (cancel.load()) return err(std::string(k_cancelled));
  return ok();
}

}  // namespace

std::atomic<bool>& disk_growth_cancel_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void cancel_disk_growth_scan() {
  g_log.info("收到取消全盘分析请求");
  disk_growth_cancel_flag().store(true);
}

void to_json(Json& j, const DiskGrowthProgress& p) {
  j = Json{{"stage", p.stage}, {"message", p.message}, {"processed", p.processed}};
  j["total"] = p.total ? Json(*p.total) : Json(nullptr);
  j["elapsed_ms"] = p.elapsed_ms;
}

void to_json(Json& j, const StageDuration& s) { j = Json{{"stage", s.stage}, {"duration_ms", s.duration_ms}}; }

void emit_disk_growth_progress(EventSink* sink, std::chrono::steady_clock::time_point start, std::string stage,
                               std::string message, std::uint64_t processed, std::optional<std::uint64_t> total) {
  if (!sink) return;
  DiskGrowthProgress p{std::move(stage), std::move(message), processed, total, ms_since(start)};
  try {
    sink->emit(k_progress_event, Json(p));
  } catch (...) {
    // A failed notice never stops the scan.
  }
}

Result<char> drive_letter_from_text(std::string_view text) {
  auto letter = platform::drive_letter_in(text);
  if (!letter) return err("无效的磁盘盘符");
  return *letter;
}

std::optional<FileStamp> read_file_stamp(const std::string& key) {
  // By the extended-length form, so paths past 260 characters are read too.
  auto read = platform::stat_entry(std::filesystem::path(platform::to_wide(key)));
  if (!read) return std::nullopt;
  return FileStamp{read->size, platform::unix_seconds(read->last_write_ticks)};
}

Result<DriveSizeScan> scan_drive_mft_sizes(std::string_view drive, EventSink* sink, const SizeScanServices& services) {
  auto letter = drive_letter_from_text(drive);
  if (!letter) return std::move(letter).take_error();
  std::string root = std::string(1, *letter) + ":\\";
  Stages stages(sink, services);
  const std::atomic<bool>& cancel = disk_growth_cancel_flag();

  platform::VolumeProbe& volumes = services.volumes ? *services.volumes : platform::real_volume_probe();
  if (volumes.drive_type(platform::to_wide(root)) != k_drive_fixed) return err("仅支持固定磁盘扫描: " + root);

  // Stage "mft": only what the later stages use is kept of each record.
  stages.begin("mft", "正在读取 NTFS 主文件表", 0, std::nullopt);
  DriveRecords records;
  mft::TableOrWalk<mft::MftReadStats> engines;
  mft::ProgressStep step = [&](std::uint64_t slots) {
    if (cancel.load()) return true;
    stages.emit("mft", "正在读取 NTFS 主文件表", slots, std::nullopt);
    return false;
  };
  mft::RecordVisitor visit = [&](mft::MftRecord& r) { records.add(r); };
  engines.table = [&]() -> Result<mft::MftReadStats> {
    if (services.read_table) return services.read_table(*letter, step, visit);
    auto volume = services.open_volume ? services.open_volume(*letter) : mft::open_ntfs_volume(*letter);
    if (!volume) return std::move(volume).take_error();
    return mft::read_mft_records(*volume, step, visit);
  };  // the volume closes when the read ends, also after a failure
  engines.ends_scan = [](const std::string&) { return true; };  // no walk: the table's error is the scan's
  auto read = mft::run_table_or_walk(mft::table_only_choice(), engines).answer;
  if (!read) return std::move(read).take_error();
  records.finish();
  if (read->unplaceable_names != 0) {
    g_log.warn("跳过 {} 条名称无法组成路径的记录（首条记录号 {}）", read->unplaceable_names,
               read->first_unplaceable_record);
  }
  stages.record("mft");
  if (auto c = check_growth_cancelled(cancel); !c) return std::move(c).take_error();

  stages.begin("path", "正在重建文件路径", records.record_count, std::nullopt);
  DriveSizeScan scan;
  scan.folder_map = build_folder_map(records.folders, root_key(*letter));
  records.folders = {};
  if (auto c = check_growth_cancelled(cancel); !c) return std::move(c).take_error();
  scan.files = std::move(records.files);
  collect_file_candidates(scan.files, scan.folder_map);
  stages.record("path");
  if (auto c = check_growth_cancelled(cancel); !c) return std::move(c).take_error();

  const std::uint64_t candidates = scan.files.size();
  stages.begin("metadata", "正在读取文件大小", 0, candidates);
  FileStampReader reader = services.read_file_stamp ? services.read_file_stamp : FileStampReader(read_file_stamp);
  auto counts = resolve_file_sizes(
      scan.files, scan.folder_map, reader, size_stage_threads(std::thread::hardware_concurrency()), cancel,
      [&](std::uint64_t taken, std::uint64_t total) { stages.emit("metadata", "正在整理文件大小", taken, total); });
  stages.record("metadata");
  if (auto c = check_growth_cancelled(cancel); !c) return std::move(c).take_error();

  stages.begin("aggregate", "正在聚合目录大小", scan.files.size(), std::nullopt);
  scan.folders = aggregate_folder_sizes(scan.files, scan.folder_map, k_listed_depth);
  if (auto c = check_growth_cancelled(cancel); !c) return std::move(c).take_error();
  for (std::size_t i = 0; i < scan.files.size(); ++i) scan.total_size += scan.files[i].size;
  stages.record("aggregate");
  scan.scan_duration_ms = ms_since(stages.start());

  scan.root_path = root;
  scan.phase_durations = std::move(stages.durations);
  scan.total_files = scan.files.size();
  scan.mft_size_count = counts.from_table;
  scan.metadata_fallback_count = counts.from_file_system;
  scan.mft_fragments = read->fragment_count;
  scan.mft_io_ms = read->io_ms;
  scan.mft_parse_ms = read->parse_ms;
  return scan;
}

}  // namespace marsolin::disk_growth
