#include "system_slim/volume_cache.h"

#include <algorithm>

#include "core/log.h"
#include "core/strfmt.h"
#include "core/trim.h"
#include "core/utf8.h"
#include "disk_health/drive_info.h"
#include "platform/case_fold.h"
#include "platform/child_process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "system_slim/volume_cache_tiers.h"

namespace marsolin::system_slim {
namespace {

const diag::Logger g_log("varnwick_lib::commands::volume_cache");

// The bit of a StateFlags value that makes cleanmgr run the handler.
constexpr std::uint32_t k_run_flag = 2;

// Read, set values and create keys: what the cleanup's own open needs, and
// what a process without administrator rights is refused.
constexpr REGSAM k_write_access = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

std::wstring state_value_name() { return L"StateFlags" + std::to_wstring(k_cleanup_selection); }

// Handler key names in registry order; a name that cannot be read is passed over.
std::vector<std::string> handler_names(const platform::RegKey& key) {
  std::vector<std::string> names;
  auto wide = key.subkey_names(platform::OddEntries::skip);
  if (!wide) return names;
  for (const auto& n : *wide) names.push_back(platform::to_utf8(n));
  return names;
}

bool same_name(const std::string& a, const std::string& b) {
  return platform::ascii_lower(a) == platform::ascii_lower(b);
}

// The drive character as the caller wrote it: white space and trailing
// colons taken off, then the first character.
struct DriveArg {
  std::string text;
  char32_t code_point = 0;
};

Result<DriveArg> drive_of(const std::string& drive_letter) {
  std::string_view text = trim_space(drive_letter);
  while (!text.empty() && text.back() == ':') text.remove_suffix(1);
  if (text.empty()) return err("没有指定要清理的磁盘");
  std::size_t length = 1;
  char32_t c = decode_utf8_at(text, 0, length);
  return DriveArg{std::string(text.substr(0, length)), c};
}

Result<std::uint64_t> free_space_of(const DriveArg& drive, platform::VolumeProbe& volumes) {
  auto info = disk_health::disk_info_for_drive(drive.code_point, volumes);
  if (!info) return std::move(info).take_error();
  return info->free_space;
}

}  // namespace

void to_json(Json& j, const VolumeCacheHandler& h) {
  j = Json::object();
  j["name"] = h.name;
  j["clsid"] = h.clsid;
  j["tier"] = h.tier;
}

void to_json(Json& j, const VolumeCacheCleanupResult& r) {
  j = Json::object();
  j["freed_space"] = r.freed_space;
  j["used_handlers"] = r.used_handlers;
  j["skipped_handlers"] = r.skipped_handlers;
}

Result<std::vector<VolumeCacheHandler>> list_volume_cache_handlers(const VolumeCacheSite& site) {
  auto caches = platform::RegKey::open(site.root, site.key, KEY_READ);
  if (!caches) return err("读取系统清理项失败：" + caches.error());
  std::vector<VolumeCacheHandler> handlers;
  for (const auto& name : handler_names(*caches)) {
    auto handler = platform::RegKey::open(caches->get(), platform::to_wide(name), KEY_READ);
    if (!handler) {
      g_log.warn("跳过无法读取的清理项: {}", name);
      continue;
    }
    auto clsid = handler->read_text(std::wstring());
    handlers.push_back({name, clsid ? platform::to_utf8(*clsid) : std::string(), tier_name(volume_cache_tier(name))});
  }
  std::stable_sort(handlers.begin(), handlers.end(), [](const VolumeCacheHandler& a, const VolumeCacheHandler& b) {
    int ra = tier_rank(a.tier), rb = tier_rank(b.tier);
    if (ra != rb) return ra < rb;
    return a.name < b.name;
  });
  g_log.info("枚举到 {} 个系统清理项", handlers.size());
  return handlers;
}

Result<VolumeCacheCleanupResult> run_volume_cache_cleanup(const VolumeCacheSite& site, bool include_caution,
                                                          const std::string& drive_letter) {
  auto drive = drive_of(drive_letter);
  if (!drive) return std::move(drive).take_error();
  auto before = free_space_of(*drive, *site.volumes);
  if (!before) return std::move(before).take_error();

  auto caches = platform::RegKey::open(site.root, site.key, k_write_access);
  if (!caches) {
    return err("需要管理员权限才能执行系统清理（" + caches.error() + "）。请以管理员身份重新启动本程序。");
  }
  VolumeCacheCleanupResult result;
  for (const auto& name : handler_names(*caches)) {
    auto tier = volume_cache_tier(name);
    bool use = tier == VolumeCacheTier::safe || (tier == VolumeCacheTier::caution && include_caution);
    (use ? result.used_handlers : result.skipped_handlers).push_back(name);
  }
  if (result.used_handlers.empty()) return result;

  auto chosen = [&](const std::string& name) {
    return std::any_of(result.used_handlers.begin(), result.used_handlers.end(),
                       [&](const std::string& u) { return same_name(u, name); });
  };
  // Every handler gets its value, so a selection left by an earlier run
  // cannot add a handler to this one.
  for (const auto& name : handler_names(*caches)) {
    auto handler = platform::RegKey::open(caches->get(), platform::to_wide(name), k_write_access);
    if (!handler) {
      g_log.warn("清理项 {} 不可写，跳过", name);
      continue;
    }
    if (auto written = handler->write_dword(state_value_name(), chosen(name) ? 2 : 0); !written) {
      g_log.warn("写入清理项 {} 的状态失败: {}", name, written.error());
    }
  }
  // Read back as cleanmgr will read them: a handler whose value could not be
  // cleared would still run with the others.
  std::vector<std::string> still_flagged;
  for (const auto& name : handler_names(*caches)) {
    if (chosen(name)) continue;
    // A key this process cannot read, cleanmgr (started with its rights) cannot either.
    auto handler = platform::RegKey::open(caches->get(), platform::to_wide(name), KEY_QUERY_VALUE);
    if (!handler) continue;
    auto flags = handler->read_dword(state_value_name());
    if (flags && (*flags & k_run_flag) != 0) still_flagged.push_back(name);
  }
  if (!still_flagged.empty()) {
    std::string names;
    for (const auto& name : still_flagged) names += (names.empty() ? "" : "、") + name;
    return err(strfmt("清理项 {} 未被选择，却仍带着上次运行留下的运行标记（{}）且无法清除，已取消本次系统清理", names,
                      platform::to_utf8(state_value_name())));
  }

  g_log.info("开始系统清理，启用 {} 项", result.used_handlers.size());
  // By its absolute path in the system folder: a search by bare name would
  // try the program's own folder first, and this runs as administrator.
  if (!site.tools) return err("启动系统清理失败：找不到系统工具目录");
  auto cleanmgr = site.tools->find(L"cleanmgr.exe");
  if (!cleanmgr) return err("启动系统清理失败：" + cleanmgr.error());
  platform::ChildOptions options;
  // The command waits on the main thread: a cleanmgr that never ends is ended with its tree.
  options.time_limit = site.time_limit;
  auto run = platform::run_captured(
      *cleanmgr, {L"/sagerun:" + std::to_wstring(k_cleanup_selection), L"/d", platform::to_wide(drive->text)},
      std::move(options));
  if (!run) return err("启动系统清理失败：" + run.error());
  if (run->end == platform::ChildEnd::time_limit) {
    return err(strfmt("系统清理超过 {} 秒仍未结束，已终止", site.time_limit.count() / 1000));
  }
  if (run->exit_code != 0) g_log.warn("cleanmgr 退出码异常: {}", "exit code: " + std::to_string(run->exit_code));

  auto after = free_space_of(*drive, *site.volumes);
  if (!after) return std::move(after).take_error();
  result.freed_space = *after > *before ? *after - *before : 0;
  g_log.info("系统清理完成，实测释放 {} 字节", result.freed_space);
  return result;
}

}  // namespace marsolin::system_slim
