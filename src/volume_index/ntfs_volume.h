#pragma once
// An opened NTFS volume: the geometry of its boot sector and where its
// master file table lies (the runs of the table's own unnamed $DATA, followed
// through an attribute list when the table is that fragmented), cut into read
// chunks for the reader. Everything but the Windows opener is plain C++.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "volume_index/volume_device.h"

namespace marsolin::scanner::mft {

inline constexpr std::uint64_t k_max_chunk_bytes = 16'777'216;
// Records are protected in 512-byte strides whatever the sector size: a
// volume of 4,096-byte sectors still carries one saved word per 512 bytes.
inline constexpr std::uint64_t k_update_sequence_stride = 512;

struct MftExtent {
  std::uint64_t start_cluster = 0;
  std::uint64_t cluster_count = 0;
  bool operator==(const MftExtent&) const = default;
};

struct NtfsVolume {
  // In the order of the table's runs, never empty, as the runs say: a run
  // past the volume's end is clipped only when chunks are cut.
  std::vector<MftExtent> mft_extents;
  std::unique_ptr<VolumeDevice> device;
  std::uint64_t bytes_per_sector = 0;
  std::uint64_t bytes_per_cluster = 0;
  std::uint64_t record_size = 0;
  std::uint64_t volume_bytes = 0;  // total sectors × bytes per sector
};

struct MftChunk {
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_length = 0;  // whole records, at most 16 MiB
  std::uint64_t first_record = 0;
  bool operator==(const MftChunk&) const = default;
};

struct BootGeometry {
  std::uint64_t bytes_per_sector = 0;
  std::uint64_t bytes_per_cluster = 0;
  std::uint64_t record_size = 0;
  std::uint64_t volume_bytes = 0;
  std::uint64_t mft_cluster = 0;
};

// Reads and checks the boot sector's geometry (first 512 bytes).
[[nodiscard]] Result<BootGeometry> parse_boot_sector(std::span<const std::uint8_t> boot);

// The data runs of one mapping-pairs list; nothing when the list is unusable
// (empty, sparse runs, bad sizes, a start below cluster 0 or past 2^63).
std::optional<std::vector<MftExtent>> decode_data_runs(std::span<const std::uint8_t> bytes);

// Checks one record's update sequence and puts the saved stride ends back.
bool apply_update_sequence(std::span<std::uint8_t> record, std::uint64_t stride = k_update_sequence_stride);

// Fills `out` from byte `offset` with reads whose offset and length are whole
// sectors: a raw volume refuses any other. Unaligned requests go through a
// bounce buffer rounded out to the sectors around them.
[[nodiscard]] Result<void> read_aligned(const VolumeDevice& device, std::uint64_t offset, std::span<std::uint8_t> out,
                                        std::uint64_t sector);

// Read chunks over the table's extents. Record numbers follow the table's
// own clusters (VCNs): an extent clipped at the volume's end, or ending in
// the middle of a record, never shifts the numbers of the extents after it.
[[nodiscard]] Result<std::vector<MftChunk>> split_mft_chunks(const NtfsVolume& volume);

// Opens the volume behind a byte source (a device or an image file).
[[nodiscard]] Result<NtfsVolume> open_ntfs_volume(std::unique_ptr<VolumeDevice> device);

// Opens \\.\<letter>: (needs administrator rights on Windows).
[[nodiscard]] Result<NtfsVolume> open_ntfs_volume(char drive_letter);

// The file-system name of <letter>:\; nothing when the volume cannot be asked.
std::optional<std::string> volume_file_system(char drive_letter);

// Whether <letter>:\ names its file system NTFS.
bool is_ntfs_volume(char drive_letter);

}  // namespace marsolin::scanner::mft
