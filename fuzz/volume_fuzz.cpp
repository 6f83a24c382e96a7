// A whole volume held in memory: the boot sector, record 0 with its runs and
// attribute list, every record slot, and the paths of everything read. A
// damaged volume is refused or read; it never faults, hangs or reads out of
// bounds. The read is spread over the task pool in pieces of a few records,
// and must hand out exactly what one worker reading it whole hands out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

#include "volume_index/mft_reader.h"
#include "volume_index/record_paths.h"

namespace mft = marsolin::scanner::mft;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto device = std::make_unique<mft::MemoryDevice>(std::vector<std::uint8_t>(data, data + size));
  auto volume = mft::open_ntfs_volume(std::move(device));
  if (!volume) return 0;
  std::vector<mft::MftRecord> records;
  std::unordered_set<std::uint64_t> wanted;
  std::uint64_t last = 0;
  bool ordered = true;
  auto read = mft::read_mft_records(
      *volume, [](std::uint64_t) { return false; },
      [&](mft::MftRecord& r) {
        if (r.file_name.empty() || mft::is_unplaceable_name(r.file_name)) std::abort();
        if (r.record_number < mft::k_first_user_record) std::abort();
        if (ordered && r.record_number <= last && !records.empty()) ordered = false;
        last = r.record_number;
        wanted.insert(r.record_number);
        records.push_back(r);
      },
      {3 * volume->record_size, 2 * volume->record_size, 3, 3});
  std::vector<mft::MftRecord> alone;
  auto one_worker =
      mft::read_mft_records(*volume, {}, [&](mft::MftRecord& r) { alone.push_back(r); }, {1 << 24, 1 << 24, 0, 1});
  if (read.has_value() != one_worker.has_value()) std::abort();
  if (!read) {
    // A failed read names the piece it failed at: the same with one reader.
    auto one_reader = mft::read_mft_records(*volume, {}, [](mft::MftRecord&) {},
                                            {3 * volume->record_size, 2 * volume->record_size, 0, 1});
    if (one_reader || one_reader.error() != read.error()) std::abort();
    return 0;
  }
  if (read->record_count != records.size()) std::abort();
  if (read->unplaceable_names != one_worker->unplaceable_names ||
      read->first_unplaceable_record != one_worker->first_unplaceable_record || alone.size() != records.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < alone.size(); ++i) {
    const auto &a = alone[i], &b = records[i];
    if (a.file_name != b.file_name || a.record_number != b.record_number || a.parent_record != b.parent_record ||
        a.data_size != b.data_size || a.modified_secs != b.modified_secs || a.is_directory != b.is_directory ||
        a.has_size != b.has_size) {
      std::abort();
    }
  }
  auto paths = mft::rebuild_record_paths(records, 'C', wanted);
  for (const auto& [number, path] : paths) {
    if (path.rfind("C:\\", 0) != 0) std::abort();
    if (path.find("\\..\\") != std::string::npos || path.find("\\.\\") != std::string::npos) std::abort();
  }
  return 0;
}
