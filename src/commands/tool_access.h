#pragma once
// Where the commands find Windows tools: the services' lookup when a test
// handed one in, else the running system's folders (never a search).
#include <memory>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "platform/tool_lookup.h"

namespace marsolin::commands {

inline Result<std::shared_ptr<const platform::ToolLookup>> tools_of(ipc::AppHandle& app) {
  if (app.services().tools) return app.services().tools;
  auto system = platform::system_tool_lookup();
  if (!system) return std::move(system).take_error();
  return std::shared_ptr<const platform::ToolLookup>(std::make_shared<platform::FolderToolLookup>(std::move(*system)));
}

}  // namespace marsolin::commands
