#include "system_slim/ad_processes.h"

#include <algorithm>

#include "platform/case_fold.h"

namespace marsolin::system_slim {

const std::array<AdProcessDef, 20> ad_process_table = {{
    {"qqpctray", "腾讯电脑管家", "推广组件", "腾讯电脑管家的托盘推广进程，不装管家就不会有",
     "电脑管家 → 设置 → 常规 → 关掉「软件推荐」「弹窗提醒」"},
    {"qqpcsoftmgr", "腾讯软件管家", "推广组件", "腾讯软件管家的软件推荐进程", "电脑管家 → 设置 → 关掉「软件管理推荐」"},
    {"qqbrowserdaemon", "QQ 浏览器", "后台常驻", "QQ 浏览器的后台守护，没在用浏览器时也会留着",
     "QQ 浏览器 → 设置 → 高级 → 关掉「开机自动启动」「后台常驻」"},
    {"tencentdl", "腾讯", "下载推广", "腾讯的下载推广组件，常由其他腾讯系软件静默拉起",
     "到「控制面板 → 程序」里卸载「腾讯下载器」；它通常随其他软件附带安装"},
    {"softmgrlite", "360 软件管家", "推广组件", "360 的软件推荐弹窗来源，和 360 安全卫士主程序不是一回事",
     "360 软件管家 → 设置 → 关掉「软件推荐」「开机自启」"},
    {"360se6_", "360 浏览器", "推广组件", "360 浏览器的推广拉起进程，常见于其他软件安装后",
     "360 浏览器 → 设置 → 关掉「默认浏览器锁定」「推广组件」"},
    {"360tray", "360 安全卫士", "托盘推广", "360 的托盘弹窗组件，关掉不影响已安装的防护",
     "360 安全卫士 → 设置 → 弹窗设置 → 关掉「产品推荐」「活动提醒」"},
    {"baiduan", "百度卫士", "推广组件", "百度卫士的推广进程，常被静默安装",
     "控制面板卸载「百度卫士」；这个组件没有独立的开关"},
    {"bddownloader", "百度下载器", "推广组件", "百度的下载器推广，安装其他软件时会被带进来",
     "控制面板卸载「百度下载器」；它常被静默安装"},
    {"baidupinyinupdate", "百度输入法", "强制更新", "百度输入法的更新推送，输入法本身不需要它才能打字",
     "百度输入法 → 设置 → 高级 → 关掉「自动更新」「消息推送」"},
    {"wpsupdate", "WPS Office", "强制更新", "WPS 的更新推广，关掉后仍可手动检查更新",
     "WPS → 设置 → 配置和修复工具 → 高级 → 关掉「自动更新」「推送订阅」"},
    {"wpsofficeupdate", "WPS Office", "强制更新", "WPS 的更新组件，会定时弹窗",
     "WPS → 设置 → 配置和修复工具 → 高级 → 关掉「自动更新」"},
    {"ksafe", "金山毒霸", "推广组件", "金山毒霸的推广进程", "控制面板卸载「金山毒霸」；独立组件无开关"},
    {"sogoucloud", "搜狗输入法", "云服务", "搜狗输入法的云端同步，关掉只影响词库同步，不影响打字",
     "搜狗输入法 → 属性设置 → 高级 → 关掉「云计算候选」「账号同步」"},
    {"sogouupdater", "搜狗输入法", "强制更新", "搜狗输入法的更新推送", "搜狗输入法 → 属性设置 → 关掉「自动更新」"},
    {"kuaishou", "快手", "预装推广", "常见于品牌机预装的快手客户端", "控制面板卸载「快手」；预装版本没有关闭开关"},
    {"douyin", "抖音", "预装推广", "常见于品牌机预装的抖音客户端", "控制面板卸载「抖音」；预装版本没有关闭开关"},
    {"taobaoprotect", "淘宝", "推广组件", "淘宝的安全推广组件，装淘宝客户端时带进来",
     "淘宝客户端 → 设置 → 关掉「安全组件」「消息推送」"},
    {"alipaysafe", "支付宝", "推广组件", "支付宝的安全组件，不常驻也能正常付款",
     "支付宝 → 设置 → 关掉「安全守护」「消息通知」"},
    {"hao123", "hao123 导航", "推广组件", "浏览器主页劫持的常见来源，属于推广行为",
     "浏览器设置里把主页改回来，再卸载「hao123 导航」"},
}};

void to_json(Json& j, const AdProcessEntry& entry) {
  j = Json::object();
  j["pid"] = entry.pid;
  j["name"] = entry.name;
  j["vendor"] = entry.vendor;
  j["kind"] = entry.kind;
  j["note"] = entry.note;
  j["how_to_disable"] = entry.how_to_disable;
}

const AdProcessDef* match_ad_process(std::string_view name) {
  std::string lower = platform::lower_full(name);
  for (const auto& row : ad_process_table) {
    if (lower.find(row.pattern) != std::string::npos) return &row;
  }
  return nullptr;
}

std::vector<AdProcessEntry> ad_process_entries(const std::vector<platform::RunningProcess>& processes) {
  std::vector<AdProcessEntry> entries;
  for (const auto& p : processes) {
    const AdProcessDef* row = match_ad_process(p.name);
    if (!row) continue;
    entries.push_back({p.pid, p.name, std::string(row->vendor), std::string(row->kind), std::string(row->note),
                       std::string(row->how_to_disable)});
  }
  // std::string compares as unsigned bytes, shorter first on a common prefix.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AdProcessEntry& a, const AdProcessEntry& b) { return a.vendor < b.vendor; });
  std::vector<AdProcessEntry> kept;
  for (auto& e : entries) {
    if (!kept.empty() && platform::ascii_lower(kept.back().name) == platform::ascii_lower(e.name)) continue;
    kept.push_back(std::move(e));
  }
  return kept;
}

std::vector<AdProcessEntry> scan_ad_processes() {
  auto processes = platform::list_processes();
  if (!processes) return {};
  return ad_process_entries(*processes);
}

Result<void> kill_ad_process(std::uint32_t pid) {
  if (pid == 0) return err("无效的进程 ID");
  auto process = platform::ProcessToEnd::open(pid);
  if (!process) return err("没有权限结束这个进程，可能需要管理员身份");
  // The id may have been reused since the scan: end only what the table names.
  auto name = process->image_name();
  if (!name || !match_ad_process(*name)) return err("该进程不在广告进程列表中，未结束");
  if (!process->terminate(1)) return err("结束进程失败");
  return ok();
}

}  // namespace marsolin::system_slim
