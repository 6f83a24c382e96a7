#include "commands/social.h"

#include "core/log.h"
#include "core/tasks.h"
#include "scanner/social_scanner/social_core.h"

namespace marsolin::commands {
namespace {

const diag::Logger k_log("varnwick_lib::commands::social");

}  // namespace

Result<scanner::social::SocialScanResult> scan_social_cache(ipc::AppHandle& app) {
  k_log.info("开始扫描社交软件缓存（带风险分级）");
  auto documents = app.services().documents_folder;
  auto result = tasks::run_blocking("扫描任务异常: ", [documents] {
    auto scanner = scanner::social::new_social_scanner(documents);
    return scanner::social::scan_all(scanner);
  });
  if (result) {
    k_log.info("社交软件扫描完成: {} 个文件, {} 字节, 可删除 {} 个文件 ({} 字节)", result->total_files,
               result->total_size, result->deletable_files, result->deletable_size);
  }
  return result;
}

}  // namespace marsolin::commands
