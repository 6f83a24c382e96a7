#include "system_slim/windows_ads.h"

#include <windows.h>

#include <fstream>

#include "platform/error.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace marsolin::system_slim {
namespace {

constexpr std::wstring_view k_cdm = L"Software\\Microsoft\\Windows\\CurrentVersion\\ContentDeliveryManager";
constexpr std::wstring_view k_explorer_advanced = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
constexpr std::wstring_view k_search = L"Software\\Microsoft\\Windows\\CurrentVersion\\Search";

Result<platform::RegKey> open_for_write(const AdToggleDef& def) {
  return platform::RegKey::create(HKEY_CURRENT_USER, std::wstring(def.key), KEY_ALL_ACCESS);
}

void append_log_line(platform::SystemFacts& facts, const std::string& error_text) {
  auto exe = facts.executable_path();
  if (!exe || !exe->has_parent_path()) return;
  std::ofstream log(exe->parent_path() / L"windows-ads.log", std::ios::binary | std::ios::app);
  if (!log) return;
  log << "  写入失败: " << error_text << "\n";
}

}  // namespace

const std::array<AdToggleDef, 12> windows_ad_toggle_table = {{
    {"start_recommendations", "开始菜单的推荐应用", "开始菜单里出现的「为你推荐」应用列表", k_cdm,
     L"SubscribedContent-338388Enabled", 0},
    {"start_suggestions", "开始菜单的使用建议", "开始菜单偶尔弹出的功能提示和引导", k_cdm,
     L"SubscribedContent-338389Enabled", 0},
    {"lockscreen_ads", "锁屏界面的推广内容", "锁屏时显示的产品推荐和「Windows 聚焦」广告", k_cdm,
     L"RotatingLockScreenOverlayEnabled", 0},
    {"lockscreen_tips", "锁屏界面的提示", "锁屏时出现的功能提示和小技巧", k_cdm, L"SubscribedContent-338387Enabled", 0},
    {"settings_suggestions", "设置里的建议", "设置页面顶部出现的推荐项", k_cdm, L"SubscribedContent-338393Enabled", 0},
    {"welcome_experience", "首次使用的推广页", "系统更新后弹出的「一起探索 Windows」引导页", k_cdm,
     L"ScoobeSystemSettingEnabled", 0},
    {"finish_setup_promo", "「获取更多」提示", "提示你继续设置设备、试用更多功能的弹窗", k_cdm,
     L"SubscribedContent-310093Enabled", 0},
    {"silent_app_install", "自动安装推荐的应用", "系统自动装上的推广应用，关掉后不再悄悄安装", k_cdm,
     L"SilentInstalledAppsEnabled", 0},
    {"soft_landing", "Windows 使用提示", "「你知道吗」这类功能引导弹窗", k_cdm, L"SoftLandingEnabled", 0},
    {"taskbar_widgets", "任务栏的小组件", "任务栏左侧的天气、新闻和资讯推送", k_explorer_advanced, L"TaskbarDa", 0},
    {"explorer_sync_promo", "资源管理器的 OneDrive 推广", "文件管理器里提示你备份到 OneDrive 的横幅",
     k_explorer_advanced, L"ShowSyncProviderNotifications", 0},
    {"search_highlights", "搜索框的热点内容", "点开搜索框时出现的新闻和热门话题", k_search,
     L"IsDynamicSearchBoxEnabled", 0},
}};

void to_json(Json& j, const WindowsAdToggle& toggle) {
  j = Json::object();
  j["id"] = toggle.id;
  j["name"] = toggle.name;
  j["description"] = toggle.description;
  j["adDisabled"] = toggle.ad_disabled;
  j["value_missing"] = toggle.value_missing;
}

std::pair<bool, bool> is_ad_toggle_disabled(const AdToggleDef& def) {
  auto key = platform::RegKey::open(HKEY_CURRENT_USER, std::wstring(def.key), KEY_READ);
  if (!key) return {false, true};
  // A buffer larger than a DWORD, so a longer value reads as its own length.
  BYTE data[8] = {};
  DWORD size = sizeof(data);
  DWORD type = 0;
  std::wstring name(def.value_name);
  if (::RegQueryValueExW(key->get(), name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS || size != 4) {
    return {false, true};
  }
  std::uint32_t value = 0;
  if (type == REG_DWORD) {
    value = std::uint32_t{data[0]} | (std::uint32_t{data[1]} << 8) | (std::uint32_t{data[2]} << 16) |
            (std::uint32_t{data[3]} << 24);
  } else if (type == REG_DWORD_BIG_ENDIAN) {
    value = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) | (std::uint32_t{data[2]} << 8) |
            std::uint32_t{data[3]};
  } else {
    return {false, true};
  }
  return {value == def.disabled_value, false};
}

std::vector<WindowsAdToggle> scan_windows_ad_toggles() {
  std::vector<WindowsAdToggle> out;
  for (const auto& def : windows_ad_toggle_table) {
    auto [disabled, missing] = is_ad_toggle_disabled(def);
    out.push_back({std::string(def.id), std::string(def.name), std::string(def.description), disabled, missing});
  }
  return out;
}

Result<void> set_windows_ad_toggle(platform::SystemFacts& facts, std::string_view id, bool disable_ad) {
  const AdToggleDef* def = nullptr;
  for (const auto& row : windows_ad_toggle_table) {
    if (row.id == id) def = &row;
  }
  if (!def) return err("未知的开关: " + std::string(id));
  std::uint32_t value = disable_ad ? def->disabled_value : 1;
  // A key that cannot be opened or created is reported like a refused write.
  auto key = open_for_write(*def);
  Result<void> written = key ? key->write_dword(std::wstring(def->value_name), value) : Result<void>(err(key.error()));
  if (written) return ok();
  append_log_line(facts, written.error());
  return err(
      "写入注册表被拒绝（" + written.error() +
      "）。这些开关本身不需要管理员权限，出现这个提示说明当前进程的权限被限制了，请用管理员身份重新运行本程序。");
}

Result<std::uint32_t> disable_all_windows_ad_toggles() {
  std::uint32_t written = 0;
  for (const auto& def : windows_ad_toggle_table) {
    auto key = open_for_write(def);
    if (!key) return err("打开注册表失败: " + key.error());
    auto w = key->write_dword(std::wstring(def.value_name), def.disabled_value);
    if (!w) return err("写入 " + platform::to_utf8(def.value_name) + " 失败: " + w.error());
    ++written;
  }
  return written;
}

}  // namespace marsolin::system_slim
