#pragma once
// One number for the state of the machine: free space of the system drive,
// the hibernation file, and temporary and prefetch files. Reads only; never
// fails.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/json.h"
#include "platform/volumes.h"

namespace marsolin::health_score {

struct HealthScore {
  std::uint32_t score = 0;
  std::uint32_t disk_score = 0;
  std::uint32_t hibernation_score = 0;
  std::uint32_t junk_score = 0;
  double disk_free_percent = 0;
  bool has_hibernation = false;
  std::uint64_t hibernation_size = 0;
  std::uint64_t junk_size = 0;
};
void to_json(Json& j, const HealthScore& s);

// Where the measures come from. The hibernation file and the recycle bin are
// looked for on drive C whatever the system drive is.
struct HealthSources {
  platform::VolumeProbe* volumes = &platform::real_volume_probe();
  std::filesystem::path hibernation_file = L"C:\\hiberfil.sys";
  std::filesystem::path recycle_bin = L"C:\\$Recycle.Bin";
};

// A recycle bin that exists counts as this much, unopened.
inline constexpr std::uint64_t k_recycle_bin_allowance = 100ull * 1024 * 1024;

// TEMP, TMP, the profile's AppData\Local\Temp, SystemRoot\Temp and
// SystemRoot\Prefetch, empty ones left out, in that order.
std::vector<std::filesystem::path> junk_folders();

// The folders that exist as directories (links followed), each folder once
// however many of the given paths name it.
std::vector<std::filesystem::path> distinct_folders(const std::vector<std::filesystem::path>& paths);

// The lengths of a folder's files, one level deep: sub-folders, symbolic
// links and junctions add nothing.
std::uint64_t top_level_file_bytes(const std::filesystem::path& folder);

HealthScore compute_health_score(const HealthSources& sources = {});

}  // namespace marsolin::health_score
