// A whole volume held in memory: the boot sector, record 0 with its runs and
// attribute list, every record slot, and the paths of everything read. A
// damaged volume is refused or read; it never faults, hangs or reads out of
// bounds.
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
      });
  if (!read) return 0;
  if (read->record_count != records.size()) std::abort();
  auto paths = mft::rebuild_record_paths(records, 'C', wanted);
  for (const auto& [number, path] : paths) {
    if (path.rfind("C:\\", 0) != 0) std::abort();
    if (path.find("\\..\\") != std::string::npos || path.find("\\.\\") != std::string::npos) std::abort();
  }
  return 0;
}
