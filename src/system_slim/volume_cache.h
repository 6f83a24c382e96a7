#pragma once
// Windows' disk-cleanup handlers (the volume caches): listed with their risk
// tier, and run without Windows' dialog through cleanmgr's saved selection
// 9500, only the handlers the tier allows.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/tool_lookup.h"
#include "platform/volumes.h"

namespace marsolin::system_slim {

inline constexpr std::uint32_t k_cleanup_selection = 9500;
// An update cleanup can take many minutes; a run past this is taken as hung.
inline constexpr std::chrono::milliseconds k_cleanmgr_time_limit = std::chrono::minutes(30);

struct VolumeCacheHandler {
  std::string name;
  std::string clsid;  // the key's default value when it is text, else ""
  std::string tier;
};
void to_json(Json& j, const VolumeCacheHandler& h);

struct VolumeCacheCleanupResult {
  std::uint64_t freed_space = 0;
  std::vector<std::string> used_handlers;     // registry order
  std::vector<std::string> skipped_handlers;  // registry order
};
void to_json(Json& j, const VolumeCacheCleanupResult& r);

// Where the handlers are, where cleanmgr is started from and how a drive's
// free space is read; tests point them at a key, tools and drives of their own.
struct VolumeCacheSite {
  HKEY root = HKEY_LOCAL_MACHINE;
  std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\VolumeCaches";
  const platform::ToolLookup* tools = nullptr;  // none: cleanmgr cannot be started
  platform::VolumeProbe* volumes = &platform::real_volume_probe();
  std::chrono::milliseconds time_limit = k_cleanmgr_time_limit;  // cleanmgr's whole run
};

// Sorted by tier (safe, caution, unknown, banned), then name bytes.
Result<std::vector<VolumeCacheHandler>> list_volume_cache_handlers(const VolumeCacheSite& site);

// Writes StateFlags9500 (2 run, 0 not) into every handler key it may write,
// runs cleanmgr on the drive and answers how much the drive's free space grew.
Result<VolumeCacheCleanupResult> run_volume_cache_cleanup(const VolumeCacheSite& site, bool include_caution,
                                                          const std::string& drive_letter);

}  // namespace marsolin::system_slim
