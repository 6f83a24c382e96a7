#include "commands/ai_tools.h"

#include "core/log.h"
#include "core/tasks.h"
#include "platform/text.h"

namespace marsolin::commands {
namespace {

const diag::Logger k_log("varnwick_lib::commands::ai_tools");

namespace ai = scanner::ai_tools;

}  // namespace

Result<ai::AiToolScanResult> scan_ai_tool_caches(ipc::AppHandle&) {
  k_log.info("开始扫描 AI 工具缓存");
  auto result =
      tasks::run_blocking("扫描任务异常: ", [] { return ai::scan_all_tool_caches(ai::resolve_profile_roots()); });
  if (result) k_log.info("AI 工具缓存扫描完成：{} 个工具，{} 个文件", result->groups.size(), result->total_files);
  return result;
}

Result<ai::AiCacheFileList> list_ai_cache_files(ipc::AppHandle&, std::string path) {
  return tasks::run_blocking("读取任务异常: ", [&path]() -> Result<ai::AiCacheFileList> {
    if (!ai::is_managed_cache_path(ai::resolve_profile_roots(), path)) return err("不是 AI 工具缓存目录: " + path);
    return ai::list_cache_files(std::filesystem::path(platform::to_wide(path)));
  });
}

Result<ai::AiToolDeleteResult> delete_ai_tool_caches(ipc::AppHandle& app, std::vector<std::string> paths) {
  if (paths.empty()) return ai::AiToolDeleteResult{};
  k_log.info("准备删除 {} 个 AI 工具缓存目录", paths.size());
  const auto& services = app.services().cleaner;
  auto result = tasks::run_blocking("删除任务异常: ", [&paths, &services] {
    return ai::delete_cache_dirs(ai::resolve_profile_roots(), paths, services);
  });
  if (result) k_log.info("AI 工具缓存删除完成：成功 {} 个，失败 {} 个", result->deleted, result->failed.size());
  return result;
}

}  // namespace marsolin::commands
