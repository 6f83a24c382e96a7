#include "commands/disk_health.h"

#include "core/tasks.h"
#include "disk_health/disk_query.h"

namespace marsolin::commands {

Result<std::vector<disk_health::PhysicalDiskInfo>> get_disk_health(ipc::AppHandle& app) {
  return tasks::run_blocking("磁盘信息任务执行失败: ", [&]() -> Result<std::vector<disk_health::PhysicalDiskInfo>> {
    if (const auto& tools = app.services().tools) return disk_health::query_disk_health(*tools);
    auto system = platform::system_tool_lookup();
    if (!system) return err("无法启动 Windows 磁盘信息查询: " + system.error());
    return disk_health::query_disk_health(*system);
  });
}

}  // namespace marsolin::commands
