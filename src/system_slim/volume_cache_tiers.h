#pragma once
// The risk tier of each Windows disk-cleanup handler, by its key name: what
// the volume-cache cleanup may run. No OS headers here.
#include <cstdint>
#include <string_view>

namespace marsolin::system_slim {

enum class VolumeCacheTier : std::uint8_t {
  safe = 0,     // always run
  caution = 1,  // run when the caller asks for it
  banned = 2,   // never run
  unknown = 3,  // never run: every name the table does not hold
};

// The whole name, ASCII letters compared without case.
VolumeCacheTier volume_cache_tier(std::string_view handler_name);
const char* tier_name(VolumeCacheTier tier);
// The listing's order: safe, caution, unknown, then anything else (banned).
int tier_rank(std::string_view tier_name);

}  // namespace marsolin::system_slim
