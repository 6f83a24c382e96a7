#include "system_slim/volume_cache_tiers.h"

#include <array>
#include <utility>

#include "platform/case_fold.h"

namespace marsolin::system_slim {
namespace {

using T = VolumeCacheTier;

constexpr std::array<std::pair<std::string_view, T>, 27> k_tiers{{
    {"temporary files", T::safe},
    {"setup log files", T::safe},
    {"thumbnail cache", T::safe},
    {"D3D Shader Cache", T::safe},
    {"Old ChkDsk Files", T::safe},
    {"Internet Cache Files", T::safe},
    {"Active Setup Temp Folders", T::safe},
    {"Delivery Optimization Files", T::safe},
    {"System error minidump files", T::safe},
    {"Windows Error Reporting Files", T::safe},
    {"update cleanup", T::caution},
    {"Previous Installations", T::caution},
    {"Upgrade Discarded Files", T::caution},
    {"Windows ESD installation files", T::caution},
    {"branchcache", T::banned},
    {"recycle bin", T::banned},
    {"language pack", T::banned},
    {"downloadsfolder", T::banned},
    {"Windows Defender", T::banned},
    {"User file versions", T::banned},
    {"Offline Pages Files", T::banned},
    {"System Restore Files", T::banned},
    {"Temporary Sync Files", T::banned},
    {"Device Driver Packages", T::banned},
    {"Content Indexer Cleaner", T::banned},
    {"Downloaded Program Files", T::banned},
    {"RetailDemo Offline Content", T::banned},
}};

}  // namespace

VolumeCacheTier volume_cache_tier(std::string_view handler_name) {
  std::string key = platform::ascii_lower(handler_name);
  for (const auto& [name, tier] : k_tiers) {
    if (platform::ascii_lower(name) == key) return tier;
  }
  return T::unknown;
}

const char* tier_name(VolumeCacheTier tier) {
  switch (tier) {
    case T::safe: return "safe";
    case T::caution: return "caution";
    case T::banned: return "banned";
    case T::unknown: return "unknown";
  }
  return "unknown";
}

int tier_rank(std::string_view tier_name) {
  if (tier_name == "safe") return 0;
  if (tier_name == "caution") return 1;
  if (tier_name == "unknown") return 2;
  return 3;
}

}  // namespace marsolin::system_slim
