#include "commands/windows_ads.h"

#include "core/log.h"

namespace marsolin::commands {
namespace {
const diag::Logger g_log("varnwick_lib::commands::system");
}

std::vector<system_slim::WindowsAdToggle> scan_windows_ad_toggles() { return system_slim::scan_windows_ad_toggles(); }

Result<void> set_windows_ad_toggle(ipc::AppHandle& app, const std::string& id, bool disable_ad) {
  return system_slim::set_windows_ad_toggle(app.services().system(), id, disable_ad);
}

Result<std::uint32_t> disable_all_windows_ad_toggles() {
  auto written = system_slim::disable_all_windows_ad_toggles();
  if (!written) g_log.warn("关闭 Windows 广告失败: {}", written.error());
  return written;
}

std::vector<system_slim::AdProcessEntry> scan_ad_processes_cmd() { return system_slim::scan_ad_processes(); }

Result<void> kill_ad_process(std::uint32_t pid) { return system_slim::kill_ad_process(pid); }

}  // namespace marsolin::commands
