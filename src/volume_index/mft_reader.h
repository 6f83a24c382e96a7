#pragma once
// Reads every record of a volume's master file table: one thread reads
// chunks in pieces (at most three buffers of about 8 MiB circulate) while
// another checks and parses the piece read before. Every scan of a whole volume reads the table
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
inline constexpr std::uint64_t k_read_piece_bytes = 8 * 1024 * 1024;

struct MftReadStats {
  std::uint64_t record_count = 0;    // records handed out
  std::uint64_t fragment_count = 0;  // extents of the table
  std::uint64_t io_ms = 0;           // time inside the reads
  std::uint64_t parse_ms = 0;        // time parsing (the step's notices and the visitor included)
  // Records left out because their name cannot be part of a path.
  std::uint64_t unplaceable_names = 0;
  std::uint64_t first_unplaceable_record = 0;
};

struct MftReadOutput : MftReadStats {
  std::vector<MftRecord> mft_records;  // increasing record number
};

// Runs on the parser thread after every 100,000 record slots with the
// running slot count; answers true when the read must stop ("扫描已取消").
using ProgressStep = std::function<bool(std::uint64_t slots)>;

// Runs on the parser thread for every record as it is parsed; the record may
// be taken. Records come in increasing record number, except those whose
// attributes continue in extension records: they come last, once the whole
// table is read, again in increasing number.
using RecordVisitor = std::function<void(MftRecord& record)>;

// The streaming read: the caller keeps what it needs of each record.
[[nodiscard]] Result<MftReadStats> read_mft_records(const NtfsVolume& volume, const ProgressStep& step,
                                                    const RecordVisitor& visit);

// Every record in one list, in increasing record number.
[[nodiscard]] Result<MftReadOutput> read_mft_records(const NtfsVolume& volume, const ProgressStep& step = {});

}  // namespace marsolin::scanner::mft
