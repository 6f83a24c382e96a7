#include "commands/shred.h"

#include "cleaner/cleaner_links.h"
#include "core/tasks.h"

namespace marsolin::commands {

Result<std::vector<cleaner::ShredResult>> shred_paths(std::vector<std::string> paths) {
  if (paths.empty()) return err("没有选择任何文件");
  return tasks::run_blocking("粉碎任务异常结束: ", [&paths] { return cleaner::shred_targets(paths); });
}

Result<std::vector<std::string>> pick_shred_targets(std::string kind) {
  auto picked = cleaner::pick_paths(kind == "folders" ? cleaner::PickKind::folders : cleaner::PickKind::files,
                                    "选择要粉碎的文件");
  return picked;
}

}  // namespace marsolin::commands
