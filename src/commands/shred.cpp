#include "commands/shred.h"

#include "core/tasks.h"

namespace marsolin::commands {

Result<std::vector<cleaner::ShredResult>> shred_paths(ipc::AppHandle& app, std::vector<std::string> paths) {
  if (paths.empty()) return err("没有选择任何文件");
  const auto& services = app.services().cleaner;
  return tasks::run_blocking("粉碎任务异常结束: ", [&] { return cleaner::shred_targets(services, paths); });
}

Result<std::vector<std::string>> pick_shred_targets(ipc::AppHandle& app, std::string kind) {
  auto* pickers = app.pickers();
  if (!pickers) return err("文件选择对话框不可用");
  return pickers->pick_paths(kind == "folders", "选择要粉碎的文件");
}

}  // namespace marsolin::commands
