#pragma once
// The AI tools' caches: `scan_ai_tool_caches`, `list_ai_cache_files` and
// `delete_ai_tool_caches`.
#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/ai_tool_cleaner/caches.h"

namespace marsolin::commands {

Result<scanner::ai_tools::AiToolScanResult> scan_ai_tool_caches(ipc::AppHandle& app);
Result<scanner::ai_tools::AiCacheFileList> list_ai_cache_files(ipc::AppHandle& app, std::string path);
Result<scanner::ai_tools::AiToolDeleteResult> delete_ai_tool_caches(ipc::AppHandle& app,
                                                                    std::vector<std::string> paths);

}  // namespace marsolin::commands
