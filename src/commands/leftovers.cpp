#include "commands/leftovers.h"

#include "cleaner/leftover_whitelist_store.h"
#include "core/tasks.h"

namespace marsolin::commands {

Result<std::vector<scanner::LeftoverWhitelistEntry>> list_leftover_whitelist(ipc::AppHandle& app) {
  return tasks::run_blocking(
      "读取卸载残留白名单任务失败: ", [&app]() -> Result<std::vector<scanner::LeftoverWhitelistEntry>> {
        auto dir = app.services().cleaner.data_directory();
        if (!dir) return std::move(dir).take_error();
        return scanner::load_leftover_whitelist(*dir);
      });
}

Result<scanner::LeftoverWhitelistEntry> add_leftover_whitelist_entry(ipc::AppHandle& app, std::string path) {
  return tasks::run_blocking(
      "添加卸载残留白名单任务失败: ", [&app, &path]() -> Result<scanner::LeftoverWhitelistEntry> {
        auto dir = app.services().cleaner.data_directory();
        if (!dir) return std::move(dir).take_error();
        return scanner::add_to_whitelist(*dir, path);
      });
}

Result<void> remove_leftover_whitelist_entry(ipc::AppHandle& app, std::string path) {
  return tasks::run_blocking("移除卸载残留白名单任务失败: ", [&app, &path]() -> Result<void> {
    auto dir = app.services().cleaner.data_directory();
    if (!dir) return std::move(dir).take_error();
    return scanner::remove_from_whitelist(*dir, path);
  });
}

}  // namespace marsolin::commands
