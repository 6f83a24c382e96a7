// The Windows side of the NTFS oracle test: prints as JSON what the reader
// and the large-file scan see on a drive, or writes a built volume.
//   records <letter>                 every record of the drive's table
//   table <letter>                   the table's extents, how many records it holds, and the read's
//                                    times: in the reads, the parse summed over its workers, the wall
//   scan <letter> <topN>             scan_large_files through the dispatcher, with its events and
//                                    the command's own time (the benchmark's figure without Wine's start)
//   walk <letter> <topN>             the walk engine over the drive's root
//   cancel <letter>                  a scan cancelled at the reader's first step
//   image <path> <slots> <files>     writes a built volume (files spread over folders)
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

#include "ipc/app_handle.h"
#include "commands/recording_app.h"
#include "core/json.h"
#include "ipc/dispatcher.h"
#include "scanner/big_files/big_files.h"
#include "volume_index/mft_reader.h"
#include "synthetic_ntfs.h"

namespace bf = marsolin::scanner::big_files;
namespace mft = marsolin::scanner::mft;
namespace ntfs = marsolin::testing::ntfs;
using marsolin::Json;

namespace {

// Calls one command from the emit callback when `trigger` says so.
class CancellingApp final : public marsolin::ipc::AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    inner.emit(event, payload);
    if (event == bf::k_progress_event && payload["stage"] == "mft" && payload["message"] == "正在读取 NTFS 主文件表") {
      marsolin::ipc::Invocation inv{"cancel_large_file_scan", Json::object(), nullptr, [](marsolin::ipc::Reply) {}};
      marsolin::ipc::dispatch(marsolin::ipc::command_table(), std::move(inv));
    }
  }
  marsolin::testing::RecordingApp inner;
};

Json call(const std::string& name, Json args, std::shared_ptr<marsolin::ipc::AppHandle> app) {
  auto promise = std::make_shared<std::promise<marsolin::ipc::Reply>>();
  auto future = promise->get_future();
  marsolin::ipc::Invocation inv{name, std::move(args), std::move(app),
                                [promise](marsolin::ipc::Reply r) { promise->set_value(std::move(r)); }};
  marsolin::ipc::dispatch(marsolin::ipc::command_table(), std::move(inv));
  auto reply = future.get();
  return reply.ok ? Json{{"ok", reply.value}} : Json{{"err", reply.value}};
}

Json events_json(marsolin::testing::RecordingApp& app) {
  Json out = Json::array();
  for (auto& [name, payload] : app.events()) out.push_back({{"event", name}, {"payload", payload}});
  return out;
}

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

int usage() {
  std::cerr << "usage: large_files_probe records|table|scan|walk|cancel|image ...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  Json out;
  if (mode == "records") {
    auto volume = mft::open_ntfs_volume(argv[2][0]);
    if (!volume) {
      std::cerr << volume.error() << "\n";
      return 1;
    }
    Json extents = Json::array();
    for (auto& e : volume->mft_extents) extents.push_back({e.start_cluster, e.cluster_count});
    auto read = mft::read_mft_records(*volume);
    if (!read) {
      std::cerr << read.error() << "\n";
      return 1;
    }
    Json records = Json::array();
    for (auto& r : read->mft_records) {
      records.push_back(
          {r.record_number, r.parent_record, r.file_name, r.is_directory, r.has_size, r.data_size, r.modified_secs});
    }
    out = {{"extents", extents},
           {"fragments", read->fragment_count},
           {"bytes_per_cluster", volume->bytes_per_cluster},
           {"record_size", volume->record_size},
           {"records", records}};
  } else if (mode == "table") {
    auto volume = mft::open_ntfs_volume(argv[2][0]);
    if (!volume) {
      std::cerr << volume.error() << "\n";
      return 1;
    }
    Json extents = Json::array();
    for (auto& e : volume->mft_extents) extents.push_back({e.start_cluster, e.cluster_count});
    auto started = std::chrono::steady_clock::now();
    auto read = mft::read_mft_records(*volume, {}, [](mft::MftRecord&) {});
    auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!read) {
      std::cerr << read.error() << "\n";
      return 1;
    }
    out = {{"extents", extents},
           {"bytes_per_cluster", volume->bytes_per_cluster},
           {"record_size", volume->record_size},
           {"record_count", read->record_count},
           {"io_ms", read->io_ms},
           {"parse_ms", read->parse_ms},
           {"read_ms", took},
           {"helpers", mft::default_parse_helpers()},
           {"readers", mft::default_readers()}};
  } else if (mode == "scan" && argc == 4) {
    auto app = std::make_shared<marsolin::testing::RecordingApp>();
    PROCESS_MEMORY_COUNTERS before{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof before);
    auto started = std::chrono::steady_clock::now();
    Json answer = call("scan_large_files", {{"topN", std::atoi(argv[3])}, {"driveLetter", argv[2]}}, app);
    auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    PROCESS_MEMORY_COUNTERS after{};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof after);
    // The benchmark's memory figures: the process's peak and where it stood before the scan.
    out = {{"answer", answer},
           {"events", events_json(*app)},
           {"command_ms", took},
           {"working_set_before", before.WorkingSetSize},
           {"peak_working_set", after.PeakWorkingSetSize}};
  } else if (mode == "walk" && argc == 4) {
    static const std::atomic<bool> never{false};
    std::string root = std::string(1, argv[2][0]) + ":\\";
    auto walked =
        bf::walk_largest_files(root, argv[2][0], static_cast<std::size_t>(std::atoi(argv[3])), nullptr, never);
    out = {{"entries", walked.entries}};
  } else if (mode == "cancel") {
    auto app = std::make_shared<CancellingApp>();
    Json answer = call("scan_large_files", {{"topN", 10}, {"driveLetter", argv[2]}}, app);
    out = {{"answer", answer}, {"events", events_json(app->inner)}};
  } else if (mode == "image" && argc == 5) {
    std::uint64_t slots = std::strtoull(argv[3], nullptr, 10);
    std::uint64_t files = std::strtoull(argv[4], nullptr, 10);
    ntfs::Layout layout;
    layout.slots = slots;
    std::vector<ntfs::RecordSpec> specs;
    const std::uint64_t folders = files / 100 + 1;
    for (std::uint64_t i = 0; i < folders; ++i)
      specs.push_back(ntfs::dir_record(26 + i, 5, u16("dir" + std::to_string(i))));
    for (std::uint64_t i = 0; i < files; ++i) {
      std::uint64_t n = 26 + folders + i;
      specs.push_back(ntfs::file_record(n, 26 + i % folders, u16("file" + std::to_string(i) + ".bin"),
                                        (i * 2654435761ull) % 100'000'000ull + 1));
    }
    if (!ntfs::write_image_file(layout, specs, argv[2])) {
      std::cerr << "cannot write " << argv[2] << "\n";
      return 1;
    }
    out = {{"written", argv[2]}};
  } else {
    return usage();
  }
  std::string text = out.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
