// Writes the fuzz targets' first inputs from the synthetic volume generator
// of the tests: small whole volumes, their record slots, run lists and
// update sequences.   make_seeds <corpus root>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "volume_index/ntfs_volume.h"
#include "synthetic_ntfs.h"

namespace fs = std::filesystem;
namespace ntfs = marsolin::testing::ntfs;

namespace {

void write(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> flatten(const ntfs::Image& image) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(image.size), 0);
  for (const auto& [offset, bytes] : image.blocks) {
    for (std::size_t i = 0; i < bytes.size() && offset + i < out.size(); ++i) out[offset + i] = bytes[i];
  }
  return out;
}

std::vector<ntfs::RecordSpec> records() {
  std::vector<ntfs::RecordSpec> r = {ntfs::dir_record(26, 5, u"Users"), ntfs::dir_record(27, 26, u"Public"),
                                     ntfs::file_record(28, 27, u"notes.txt", 300, true),
                                     ntfs::file_record(29, 26, u"video.mp4", 5'000'000)};
  ntfs::RecordSpec dos = ntfs::file_record(30, 5, u"VERYLO~1.VHD", 10);
  dos.names[0].name_space = 2;
  dos.attribute_list = true;
  ntfs::RecordSpec ext;
  ext.number = 31;
  ext.base_record = 30;
  ext.names = {{u"very long.vhdx", 26, 1}};
  ext.streams = {{u"", 123'456, false, 0}};
  r.push_back(dos);
  r.push_back(ext);
  ntfs::RecordSpec named = ntfs::file_record(32, 27, u"streams", 0);
  named.streams = {{u"Zone.Identifier", 99, true}};
  r.push_back(named);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  fs::path root = argv[1];
  struct Named {
    const char* name;
    ntfs::Layout layout;
  };
  std::vector<Named> layouts;
  ntfs::Layout plain;
  plain.sectors_per_cluster = 1;
  layouts.push_back({"plain", plain});
  ntfs::Layout fragmented = plain;
  fragmented.extents = {{40, 16}, {100, 8}, {70, 16}};
  fragmented.runs_in_record0 = 1;
  fragmented.list_record = 20;
  layouts.push_back({"attribute-list", fragmented});
  ntfs::Layout outside = fragmented;
  outside.list_cluster = 120;
  outside.total_clusters = 130;
  layouts.push_back({"list-outside", outside});
  ntfs::Layout big_sectors;
  big_sectors.bytes_per_sector = 4096;
  big_sectors.sectors_per_cluster = 1;
  layouts.push_back({"sectors-4096", big_sectors});

  for (const auto& [name, layout] : layouts) {
    auto image = ntfs::build_image(layout, records());
    auto bytes = flatten(image);
    write(root / "volume", std::string(name) + ".img", bytes);
    // Each record of the table as a slot of its own.
    for (const auto& [offset, block] : image.blocks) {
      if (block.size() == 1024) write(root / "record", std::string(name) + "-" + std::to_string(offset), block);
      if (block.size() == 1024) {
        std::vector<std::uint8_t> us = {9};  // stride 512
        us.insert(us.end(), block.begin(), block.end());
        write(root / "update_sequence", std::string(name) + "-" + std::to_string(offset), us);
      }
    }
  }
  write(root / "data_runs", "one", {0x11, 0x30, 0x20, 0x00});
  write(root / "data_runs", "backwards", {0x11, 0x30, 0x20, 0x11, 0x08, 0xF0, 0x00});
  write(root / "data_runs", "wide", {0x48, 1, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x33, 0x10, 0, 0, 0, 0, 1, 0});
  return 0;
}
