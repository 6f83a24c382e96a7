#pragma once
// Reads every record of a volume's master file table: one thread reads
// chunks (at most three 16 MiB buffers circulate) while another checks and
// parses the chunk read before. Every scan of a whole volume reads the table
// this way and passes its own progress step. No OS headers here.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/result.h"
#include "volume_index/mft_record.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::scanner::mft {

inline constexpr std::uint64_t k_progress_step_slots = 100'000;
inline constexpr std::size_t k_max_read_buffers = 3;

struct MftReadOutput {
  std::vector<MftRecord> mft_records;  // increasing record number
  std::uint64_t fragment_count = 0;    // extents of the table
  std::uint64_t io_ms = 0;             // time inside the reads
  std::uint64_t parse_ms = 0;          // time parsing (the step's notices included)
};

// Runs on the parser thread after every 100,000 record slots with the
// running slot count; answers true when the read must stop ("扫描已取消").
using ProgressStep = std::function<bool(std::uint64_t slots)>;

[[nodiscard]] Result<MftReadOutput> read_mft_records(const NtfsVolume& volume, const ProgressStep& step = {});

}  // namespace marsolin::scanner::mft
