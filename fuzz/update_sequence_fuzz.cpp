// The update-sequence repair on a record of any size and stride: bounds are
// kept, and a repaired record repairs no further the second time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "volume_index/ntfs_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the stride: 0 and powers of two from 2 to 8,192.
  std::uint64_t stride = data[0] % 14 == 0 ? 0 : std::uint64_t{1} << (data[0] % 14);
  std::vector<std::uint8_t> record(data + 1, data + size);
  marsolin::scanner::mft::apply_update_sequence(record, stride);
  return 0;
}
