#pragma once
// Builds NTFS volumes byte by byte for the reader's tests: the layouts no
// tool writes on demand (a table continued through an attribute list, data
// in extension records) and damage (torn sectors, bad runs, parent loops,
// unpaired surrogates). Only what the reader looks at is written.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "volume_index/volume_device.h"

namespace marsolin::testing::ntfs {

struct Name {
  std::u16string text;
  std::uint64_t parent = 5;
  std::uint8_t name_space = 1;  // 0 POSIX, 1 Win32, 2 DOS, 3 both
};

struct Stream {
  std::u16string name;  // empty: the unnamed $DATA
  std::uint64_t size = 0;
  bool resident = false;
  std::uint64_t lowest_vcn = 0;
};

struct RecordSpec {
  std::uint64_t number = 0;
  std::vector<Name> names;
  std::vector<Stream> streams;
  bool directory = false;
  bool in_use = true;
  std::uint64_t base_record = 0;                   // non-zero: an extension record of that base
  std::optional<std::uint64_t> modified_filetime;  // absent: no $STANDARD_INFORMATION
  std::uint32_t file_attributes = 0;
  // Runs on the finished record before its update sequence is applied.
  std::function<void(std::vector<std::uint8_t>&)> raw;
  bool torn = false;  // one sector end does not carry the sequence number
  // The record carries an attribute list: its attributes continue in the
  // extension records that name it as their base.
  bool attribute_list = false;
};

inline constexpr std::uint64_t k_filetime_2024 = 133'485'408'000'000'000ull;  // 2024-01-01 00:00:00 UTC

struct Layout {
  std::uint16_t bytes_per_sector = 512;
  std::uint8_t sectors_per_cluster = 8;
  std::int8_t clusters_per_record = -10;  // 1,024-byte records
  std::uint64_t total_clusters = 0;       // 0: just enough
  // The table's extents (start cluster, cluster count); empty: one extent at
  // cluster 16 large enough for every record.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  // Split the table's runs: record 0 holds the first `runs_in_record0`, the
  // rest lie in extension record `list_record` named by an attribute list.
  std::size_t runs_in_record0 = 0;
  std::uint64_t list_record = 16;
  std::uint64_t list_cluster = 0;  // non-zero: the attribute list lies in that cluster, not in record 0
  std::uint64_t slots = 0;         // 0: up to the highest record
};

struct Image {
  std::uint64_t size = 0;
  std::map<std::uint64_t, std::vector<std::uint8_t>> blocks;  // offset → bytes; the rest is zero
};

Image build_image(const Layout& layout, const std::vector<RecordSpec>& records);

// The same, each block handed to `sink` as it is made; answers the volume's size.
using BlockSink = std::function<void(std::uint64_t offset, std::vector<std::uint8_t> bytes)>;
std::uint64_t build_image_to(const Layout& layout, const std::vector<RecordSpec>& records, const BlockSink& sink);

// Reads an image built in memory; nothing of the zeros is stored.
class SparseDevice final : public scanner::mft::VolumeDevice {
 public:
  explicit SparseDevice(std::shared_ptr<const Image> image, std::uint64_t readable = UINT64_MAX)
      : image_(std::move(image)), readable_(readable) {}
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  std::shared_ptr<const Image> image_;
  std::uint64_t readable_;  // bytes past this are missing (a truncated device)
};

// A raw volume's refusal of any read that is not whole sectors.
class SectorAlignedDevice final : public scanner::mft::VolumeDevice {
 public:
  SectorAlignedDevice(std::unique_ptr<scanner::mft::VolumeDevice> inner, std::uint64_t sector)
      : inner_(std::move(inner)), sector_(sector) {}
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset % sector_ != 0 || out.size() % sector_ != 0) return err("参数错误。 (os error 87)");
    return inner_->read_at(offset, out);
  }

 private:
  std::unique_ptr<scanner::mft::VolumeDevice> inner_;
  std::uint64_t sector_;
};

// Writes a built volume straight to a (sparse) file.
bool write_image_file(const Layout& layout, const std::vector<RecordSpec>& records, const std::filesystem::path& path);

// A file record with one Win32 name and, for a file, an unnamed $DATA of `size`.
RecordSpec file_record(std::uint64_t number, std::uint64_t parent, std::u16string name, std::uint64_t size,
                       bool resident = false);
RecordSpec dir_record(std::uint64_t number, std::uint64_t parent, std::u16string name);

}  // namespace marsolin::testing::ntfs
