#include "commands/volume_cache.h"

#include <memory>

#include "platform/tool_lookup.h"

namespace marsolin::commands {
namespace {

// The services' tools, or the running system's folders.
Result<std::shared_ptr<const platform::ToolLookup>> tools_of(ipc::AppHandle& app) {
  if (app.services().tools) return app.services().tools;
  auto system = platform::system_tool_lookup();
  if (!system) return std::move(system).take_error();
  return std::shared_ptr<const platform::ToolLookup>(std::make_shared<platform::FolderToolLookup>(std::move(*system)));
}

}  // namespace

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
