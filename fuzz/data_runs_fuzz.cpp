// The mapping-pairs decoder: any bytes, never a fault; a decoded list never
// starts a run below cluster 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "volume_index/ntfs_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto runs = marsolin::scanner::mft::decode_data_runs({data, size});
  if (runs && runs->empty()) std::abort();
  if (runs) {
    for (const auto& run : *runs) {
      if (run.start_cluster > static_cast<std::uint64_t>(INT64_MAX)) std::abort();
    }
  }
  return 0;
}
