#pragma once
// Reads every record of a volume's master file table. A few threads read the
// table in pieces of about 2 MiB (two buffers more than readers circulate,
// each back as soon as its piece is parsed); each piece is parsed in parts by
// jobs on the task pool and by the calling
// thread, and the calling thread hands the records out in record order, the
// same as one worker would. Every scan of a whole volume reads the table this way and
// passes its own progress step. No OS headers here.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/result.h"
#include "volume_index/mft_record.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::scanner::mft {

inline constexpr std::uint64_t k_progress_step_slots = 100'000;
inline constexpr std::uint64_t k_read_piece_bytes = 2 * 1024 * 1024;
inline constexpr std::uint64_t k_parse_part_bytes = 1024 * 1024;

struct MftReadStats {
  std::uint64_t record_count = 0;    // records read (handed out or left out by a filter)
  std::uint64_t fragment_count = 0;  // extents of the table
  std::uint64_t io_ms = 0;           // time inside the reads
  // Time parsing, summed over the workers (the step's notices and the
  // visitor included): what one worker alone would have taken.
  std::uint64_t parse_ms = 0;
  // Records left out because their name cannot be part of a path.
  std::uint64_t unplaceable_names = 0;
  std::uint64_t first_unplaceable_record = 0;
};

struct MftReadOutput : MftReadStats {
  std::vector<MftRecord> mft_records;  // increasing record number
};

// Runs on the calling thread after every 100,000 record slots with the
// running slot count; answers true when the read must stop ("扫描已取消").
using ProgressStep = std::function<bool(std::uint64_t slots)>;

// Runs on the calling thread for every record, in order; the record may be
// taken. Records come in increasing record number, except those whose
// attributes continue in extension records: they come last, once the whole
// table is read, again in increasing number.
using RecordVisitor = std::function<void(MftRecord& record)>;

// Runs for every record on the threads that parse, in no order, before the
// record is handed out: false leaves it out. A scan that keeps few records
// tests them here, side by side, rather than on the one thread that visits
// every record. Records completed from extension records are tested last, on
// the calling thread, once complete.
using RecordFilter = std::function<bool(const MftRecord& record)>;

// Jobs beside the calling thread: one fewer than the processors (2 to 8).
unsigned default_parse_helpers();

// Threads reading at once: one reader copies a table in memory at about the
// speed of a single copy, well below what the cores together copy, and a
// solid-state disk answers several reads at once faster than one by one.
unsigned default_readers();

// How one read is cut and spread. Every scan takes the defaults; the tests
// cut small to put records and their extensions in different pieces.
struct ReadSpread {
  std::uint64_t read_bytes = k_read_piece_bytes;  // one read call, rounded down to whole records
  std::uint64_t part_bytes = k_parse_part_bytes;  // one parse job, rounded down to whole records
  // Jobs on the task pool that parse beside the calling thread; with none
  // the calling thread parses alone.
  unsigned helpers = default_parse_helpers();
  unsigned readers = default_readers();  // at least one
};

// The streaming read: the caller keeps what it needs of each record.
[[nodiscard]] Result<MftReadStats> read_mft_records(const NtfsVolume& volume, const ProgressStep& step,
                                                    const RecordVisitor& visit, const ReadSpread& spread = {});

// The same, visiting only the records `keep` lets through; the records left
// out still count in `record_count`, and the steps fall at the same slots.
[[nodiscard]] Result<MftReadStats> read_mft_records(const NtfsVolume& volume, const ProgressStep& step,
                                                    const RecordFilter& keep, const RecordVisitor& visit,
                                                    const ReadSpread& spread = {});

// Every record in one list, in increasing record number.
[[nodiscard]] Result<MftReadOutput> read_mft_records(const NtfsVolume& volume, const ProgressStep& step = {},
                                                     const ReadSpread& spread = {});

}  // namespace marsolin::scanner::mft
