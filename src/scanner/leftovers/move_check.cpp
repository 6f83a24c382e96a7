#include "scanner/leftovers/move_check.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <set>

#include "cleaner/path_judge.h"
#include "core/log.h"
#include "core/trim.h"
#include "installed_apps/program_rules.h"
#include "installed_apps/uninstall_registry.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/leftovers/folder_facts.h"

namespace marsolin::scanner::leftovers {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::leftovers::move_check");

constexpr std::array<std::string_view, 12> SYSTEM_COMPONENT_PUBLISHER_KEYWORDS = {
    "microsoft", "nvidia",   "advanced micro devices",
    "amd",       "intel",    "realtek",
    "qualcomm",  "broadcom", "synaptics",
    "elan",      "wacom",    "logitech"};

constexpr std::array<std::string_view, 17> SHARED_RUNTIME_NAME_KEYWORDS = {
    "visual c++", "redistributable", ".net framework", "java",    "jre",  "jdk",    "k-lite", "codec pack", "divx",
    "rivetuner",  "directx",         "physx",          "webview", "uxp ", "vulkan", "openal", "quicktime"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool a_process_runs_from(std::string_view lowered_location) {
  auto images = platform::process_image_paths();
  if (!images) return false;
  return std::any_of(images->begin(), images->end(), [&](const std::wstring& image) {
    return platform::lower_full(platform::to_utf8(image)).starts_with(lowered_location);
  });
}

std::optional<installed_apps::MigratableApp> read_registration(const platform::RegKey& key, bool machine_registered,
                                                               const std::vector<std::string>& machine_places) {
  using installed_apps::read_number;
  using installed_apps::read_text;
  auto display = read_text(key, L"DisplayName");
  if (!display) return std::nullopt;
  std::string name(trim_space(*display));
  if (name.empty()) return std::nullopt;
  if (read_number(key, L"SystemComponent") == 1u) return std::nullopt;
  if (key.has_value(L"ParentKeyName")) return std::nullopt;
  auto registered = installed_apps::read_install_location(key);
  if (!registered) return std::nullopt;
  std::string location = std::move(*registered);
  std::string lowered = platform::lower_full(location);
  // Drive C as written, whatever the system drive; "C:\Windows.old" too.
  if (!lowered.starts_with("c:\\") || lowered.starts_with("c:\\windows")) return std::nullopt;
  std::filesystem::path folder(platform::to_wide(location));
  if (!platform::folder_behind(folder)) return std::nullopt;
  // A program already moved behind a junction is not offered again.
  if (auto facts = platform::entry_facts(folder); facts && facts->is_link()) return std::nullopt;

  installed_apps::MigratableApp app;
  app.name = std::move(name);
  app.location = std::move(location);
  if (auto publisher = read_text(key, L"Publisher")) app.publisher = std::string(trim_space(*publisher));
  app.size = leftover_folder_size(folder);
  if (app.size < k_min_movable_size) return std::nullopt;
  app.machine_registered = machine_registered;
  // Anything the user runs may write HKCU: it never names a folder where only administrators write.
  if (!machine_registered && cleaner::machine_place_holding(app.location, machine_places)) {
    app.blocked_reason = std::string(k_user_registered_reason);
  } else {
    app.blocked_reason = move_block_reason(app.name, app.location, app.publisher, a_process_runs_from);
  }
  app.movable = !app.blocked_reason;
  return app;
}

}  // namespace

std::optional<std::string> move_block_reason(std::string_view name, std::string_view location,
                                             std::string_view publisher,
                                             const std::function<bool(std::string_view)>& runs_from) {
  if (auto rule = installed_apps::find_move_block_rule(location)) return rule;
  if (contains_any(platform::lower_full(publisher), SYSTEM_COMPONENT_PUBLISHER_KEYWORDS)) {
    return "这是系统组件或硬件驱动，搬走会导致对应功能失效";
  }
  if (contains_any(platform::lower_full(name), SHARED_RUNTIME_NAME_KEYWORDS)) {
    return "这是运行库或编解码器，被其他软件依赖，不适合单独搬";
  }
  std::string lowered = platform::lower_full(location);
  if (lowered == "c:\\program files" || lowered == "c:\\program files (x86)") return "这是程序目录本身，不能搬";
  // A plain prefix: "C:\Apple\run.exe" counts for "C:\App". It can only keep a program where it is.
  if (runs_from && runs_from(lowered)) return "这个软件正在运行，先退出再搬";
  return std::nullopt;
}

std::vector<installed_apps::MigratableApp> scan_migratable_apps() {
  std::vector<installed_apps::MigratableApp> apps;
  std::set<std::string> seen;
  const auto machine_places = cleaner::read_machine_places();
  installed_apps::for_each_program_key(
      [&](const platform::RegKey& key, const installed_apps::UninstallLocation& where) {
        auto app = read_registration(key, where.root == HKEY_LOCAL_MACHINE, machine_places);
        if (!app) return;
        if (!seen.insert(platform::lower_full(app->name + "|" + app->location)).second) return;
        apps.push_back(std::move(*app));
      });
  std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
  g_log.info("可搬迁软件扫描完成: {} 个", apps.size());
  return apps;
}

}  // namespace marsolin::scanner::leftovers
