#include "commands/volume_cache.h"

#include "commands/tool_access.h"

namespace marsolin::commands {

Result<std::vector<system_slim::VolumeCacheHandler>> list_volume_cache_handlers(ipc::AppHandle&) {
  return system_slim::list_volume_cache_handlers(system_slim::VolumeCacheSite{});
}

Result<system_slim::VolumeCacheCleanupResult> run_volume_cache_cleanup(ipc::AppHandle& app, bool include_caution,
                                                                       const std::string& drive_letter) {
  system_slim::VolumeCacheSite site;
  auto tools = tools_of(app);
  if (tools) site.tools = tools->get();
  return system_slim::run_volume_cache_cleanup(site, include_caution, drive_letter);
}

}  // namespace marsolin::commands
