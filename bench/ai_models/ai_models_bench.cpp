// The deep pass of the model scan over a synthetic volume (run by run.py).
//   image <path> <records>   writes a volume: one folder in a hundred, one
//                            name in a thousand a model file's
//   scan <path>              one drive's four stages over that image
//   table <path>             the table read alone: its records, the time in
//                            the reads, the parse's summed time and the wall time
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "ai_models/mft_discovery.h"
#include "core/json.h"
#include "platform/text.h"
#include "synthetic_ntfs.h"
#include "volume_index/mft_reader.h"
#include "volume_index/volume_device.h"

namespace ntfs = marsolin::testing::ntfs;
namespace mft = marsolin::scanner::mft;
using marsolin::Json;

namespace {

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

const char* k_model_names[] = {"weights.gguf", "model.safetensors", "net.onnx", "pytorch_model.bin", "x.ckpt"};

int write_image(const std::string& path, std::uint64_t records) {
  ntfs::Layout layout;
  std::vector<ntfs::RecordSpec> specs;
  const std::uint64_t folders = records / 100 + 1;
  for (std::uint64_t i = 0; i < folders; ++i) {
    std::uint64_t parent = i < 10 ? 5 : 26 + i % 10;
    specs.push_back(ntfs::dir_record(26 + i, parent, u16((i % 7 == 0 ? "models" : "dir") + std::to_string(i))));
  }
  for (std::uint64_t i = 0; i + folders < records; ++i) {
    std::string name =
        i % 1000 == 0 ? std::to_string(i) + k_model_names[(i / 1000) % 5] : "file" + std::to_string(i) + ".dat";
    specs.push_back(
        ntfs::file_record(26 + folders + i, 26 + i % folders, u16(name), (i * 2654435761ull) % 1'000'000'000ull));
  }
  if (!ntfs::write_image_file(layout, specs, marsolin::platform::to_wide(path))) {
    std::cerr << "cannot write " << path << "\n";
    return 1;
  }
  std::cout << Json{{"written", path}, {"records", records}}.dump() << std::endl;
  return 0;
}

int scan(const std::string& path) {
  marsolin::NullEventSink sink;
  std::vector<marsolin::ai_models::PhaseDuration> phases;
  auto open = [&](char) -> marsolin::Result<mft::NtfsVolume> {
    auto device = mft::open_volume_device(marsolin::platform::to_wide(path));
    if (!device) return std::move(device).take_error();
    return mft::open_ntfs_volume(std::move(*device));
  };
  auto start = marsolin::ai_models::Clock::now();
  auto models = marsolin::ai_models::scan_drive_models_mft('V', {}, start, sink, phases, open);
  auto total = marsolin::ai_models::ms_since(start);
  PROCESS_MEMORY_COUNTERS memory{};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory);
  Json out{{"phases", phases}, {"total_ms", total}, {"peak_working_set", memory.PeakWorkingSetSize}};
  if (!models) out["error"] = models.error();
  std::cout << out.dump() << std::endl;
  return 0;
}

int read_table(const std::string& path) {
  auto device = mft::open_volume_device(marsolin::platform::to_wide(path));
  if (!device) {
    std::cerr << device.error() << "\n";
    return 1;
  }
  auto volume = mft::open_ntfs_volume(std::move(*device));
  if (!volume) {
    std::cerr << volume.error() << "\n";
    return 1;
  }
  auto start = marsolin::ai_models::Clock::now();
  auto read = mft::read_mft_records(*volume, {}, [](mft::MftRecord&) {});
  auto wall = marsolin::ai_models::ms_since(start);
  if (!read) {
    std::cerr << read.error() << "\n";
    return 1;
  }
  std::cout << Json{{"records", read->record_count},
                    {"io_ms", read->io_ms},
                    {"parse_ms", read->parse_ms},
                    {"read_ms", wall},
                    {"helpers", mft::default_parse_helpers()},
                    {"readers", mft::default_readers()}}
                   .dump()
            << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "image" && argc == 4) return write_image(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (mode == "scan" && argc == 3) return scan(argv[2]);
  if (mode == "table" && argc == 3) return read_table(argv[2]);
  std::cerr << "usage: ai_models_bench image <path> <records> | scan <path> | table <path>\n";
  return 2;
}
