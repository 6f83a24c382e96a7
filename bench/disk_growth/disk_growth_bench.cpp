// The disk-growth benchmark's Windows side; prints one JSON object.
//   scan <records>            the volume scan over a synthetic record stream (one folder in
//                             fifteen, 5 % of the files without a size): each stage's time,
//                             the peak working set and the number of events
//   store <files> <folders> [keep]
//                             save_snapshot of that many files, then the record and every
//                             shard line read back; with "keep" the snapshot stays in
//                             C:\marsolin-bench\disk-growth for other readers to time
//   compare <folders>         compare_snapshots of two snapshots, 20 % of the folders changed
#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/json.h"
#include "disk_growth/growth.h"
#include "disk_growth/scan_pipeline.h"
#include "disk_growth/snapshot.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace dg = marsolin::disk_growth;
namespace mft = marsolin::scanner::mft;
using marsolin::Json;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::uint64_t peak_working_set() {
  PROCESS_MEMORY_COUNTERS c{};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &c, sizeof c);
  return c.PeakWorkingSetSize;
}

class CountingSink final : public marsolin::EventSink {
 public:
  void emit(std::string_view, const Json&) override { ++count; }
  std::atomic<std::uint64_t> count{0};
};

Json scan(std::uint64_t records) {
  const std::uint64_t folders = records / 15 + 1;
  dg::SizeScanServices services;
  struct FixedDrive final : marsolin::platform::VolumeProbe {
    std::uint32_t logical_drives() override { return 1u << ('B' - 'A'); }
    unsigned drive_type(const std::wstring&) override { return DRIVE_FIXED; }
    marsolin::Result<marsolin::platform::VolumeSpace> space(const std::wstring&) override {
      return marsolin::platform::VolumeSpace{};
    }
    std::optional<marsolin::platform::VolumeNames> names(const std::wstring&) override { return std::nullopt; }
  } drive;
  services.volumes = &drive;
  services.read_table = [&](char, const mft::ProgressStep& step,
                            const mft::RecordVisitor& visit) -> marsolin::Result<mft::MftReadStats> {
    mft::MftReadStats stats;
    mft::MftRecord r;
    for (std::uint64_t i = 0; i < records; ++i) {
      std::uint64_t n = 26 + i;
      r.record_number = n;
      if (i < folders) {
        r.is_directory = true;
        r.has_size = false;
        r.data_size = 0;
        r.parent_record = i < 40 ? 5 : 26 + (i * 2654435761ull) % (i < 4000 ? 40 : i / 2);
        r.file_name = "Folder " + std::to_string(i);
      } else {
        r.is_directory = false;
        r.parent_record = 26 + (i * 40503ull) % folders;
        r.has_size = i % 20 != 0;
        r.data_size = r.has_size ? (i * 7919ull) % 50'000'000 + 1 : 0;
        r.modified_secs = 1'700'000'000 + i % 10'000'000;
        r.file_name = "file-" + std::to_string(i) + ".dat";
      }
      visit(r);
      if ((i + 1) % mft::k_progress_step_slots == 0 && step(i + 1)) return marsolin::err("扫描已取消");
    }
    stats.record_count = records;
    stats.fragment_count = 1;
    return stats;
  };
  services.read_file_stamp = [](const std::string&) { return std::optional<dg::FileStamp>(dg::FileStamp{4096, 1}); };
  CountingSink sink;
  std::uint64_t before = peak_working_set();
  auto started = Clock::now();
  auto result = dg::scan_drive_mft_sizes("B", &sink, services);
  double took = ms_since(started);
  if (!result) return {{"error", result.error()}};
  Json stages = Json::object();
  for (const auto& s : result->phase_durations) stages[s.stage] = s.duration_ms;
  return {{"records", records},
          {"files", result->total_files},
          {"fallback", result->metadata_fallback_count},
          {"folders_listed", result->folders.size()},
          {"stage_ms", stages},
          {"total_ms", took},
          {"events", sink.count.load()},
          {"peak_working_set_before", before},
          {"peak_working_set", peak_working_set()}};
}

dg::DriveSizeScan store_scan(std::uint64_t files, std::uint64_t folders) {
  dg::DriveSizeScan s;
  s.root_path = "B:\\";
  s.folder_map[5] = {"b:/", 0, 0};
  for (std::uint64_t f = 0; f < folders; ++f) {
    s.folder_map[100 + f] = {"b:/users/someone/projects/folder-" + std::to_string(f), 5, 4};
    s.folders.push_back({"b:/users/someone/projects/folder-" + std::to_string(f), 1, 4, 0});
  }
  for (std::uint64_t i = 0; i < files; ++i) {
    s.files.add(100 + (i * 40503ull) % folders, "file-" + std::to_string(i) + ".dat", i % 100000 + 1, 1'700'000'000,
                true);
  }
  s.total_files = files;
  return s;
}

Json store(std::uint64_t files, std::uint64_t folders, bool keep) {
  std::filesystem::path data = L"C:\\marsolin-bench\\disk-growth";
  marsolin::platform::remove_tree(data);
  dg::SnapshotStoreServices services;
  services.cleaner.data_dir = [data]() -> marsolin::Result<std::filesystem::path> { return data; };
  auto where = dg::snapshot_dir(data, "B");
  if (!where) return {{"error", where.error()}};
  dg::DriveSizeScan scan = store_scan(files, folders);
  dg::FileList list = std::move(scan.files);
  auto started = Clock::now();
  auto saved = dg::save_snapshot(*where, scan, std::move(list), services);
  double save_ms = ms_since(started);
  if (!saved) return {{"error", saved.error()}};
  started = Clock::now();
  auto record = dg::load_latest_snapshot(*where);
  double record_ms = ms_since(started);
  if (!record || !*record) return {{"error", "no snapshot read back"}};
  started = Clock::now();
  std::uint64_t lines = 0, bytes = 0;
  for (unsigned shard = 0; shard < dg::k_shard_count; ++shard) {
    auto text = marsolin::platform::read_file(dg::shard_folder_of(*saved) /
                                              marsolin::platform::to_wide(dg::shard_file_name(std::uint8_t(shard))));
    if (!text) continue;
    bytes += text->size();
    std::size_t at = 0;
    while (at < text->size()) {
      std::size_t end = text->find('\n', at);
      if (dg::parse_shard_line(std::string_view(*text).substr(at, end - at))) ++lines;
      at = end + 1;
    }
  }
  double lines_ms = ms_since(started);
  if (!keep) marsolin::platform::remove_tree(data);
  return {{"files", files},
          {"folders", folders},
          {"save_ms", save_ms},
          {"load_record_ms", record_ms},
          {"load_lines_ms", lines_ms},
          {"lines", lines},
          {"shard_bytes", bytes},
          {"record", marsolin::platform::to_utf8(saved->native())},
          {"peak_working_set", peak_working_set()}};
}

Json compare(std::uint64_t folders) {
  dg::DiskSnapshot before, after;
  before.date = "2025-03-01 09:00:00";
  after.date = "2025-03-02 09:00:00";
  before.entries.push_back({"b:/", 0, 0, 0});
  after.entries.push_back({"b:/", 0, 0, 0});
  for (std::uint64_t f = 0; f < folders; ++f) {
    // Four levels: 20 top folders, 400 below them, and so on.
    std::string path = "b:/top" + std::to_string(f % 20) + "/mid" + std::to_string(f % 400) + "/low" +
                       std::to_string(f % 8000) + "/leaf" + std::to_string(f);
    std::uint64_t size = (f * 7919ull) % 1'000'000'000 + 1;
    before.entries.push_back({path, size, 4, 0});
    after.entries.push_back({path, f % 5 == 0 ? size + (f * 31ull) % 500'000'000 + 1 : size, 4, 0});
  }
  auto started = Clock::now();
  auto report = dg::compare_snapshots(after, &before, 300, "B 盘");
  double took = ms_since(started);
  return {{"folders", folders},
          {"changed", folders / 5},
          {"compare_ms", took},
          {"entries", report.entries.size()},
          {"peak_working_set", peak_working_set()}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: disk_growth_bench scan <records> | store <files> <folders> [keep] | compare <folders>\n";
    return 2;
  }
  std::string mode = argv[1];
  std::uint64_t n = std::strtoull(argv[2], nullptr, 10);
  Json out;
  if (mode == "scan") {
    out = scan(n);
  } else if (mode == "store" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "keep"))) {
    out = store(n, std::strtoull(argv[3], nullptr, 10), argc == 5);
  } else if (mode == "compare") {
    out = compare(n);
  } else {
    return 2;
  }
  std::string text = out.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return out.contains("error") ? 1 : 0;
}
