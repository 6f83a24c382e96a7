#include "system_slim/hibernation.h"

#include <thread>

#include "core/log.h"
#include "core/strfmt.h"
#include "core/tasks.h"
#include "core/trim.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "system_slim/component_store.h"
#include "system_slim/elevation.h"

namespace marsolin::system_slim {
namespace {

const diag::Logger g_log("varnwick_lib::system_slim");
constexpr const char* k_item_id = "hibernation";

struct Variant {
  const char* action;
  const wchar_t* argument;
  const char* waiting;
  const char* done;
  const char* result;
  const char* not_confirmed;
};
constexpr Variant k_disable{"关闭休眠",
                            L"off",
                            "命令已执行，正在等待系统释放 hiberfil.sys（文件较大，通常需要几秒）...",
                            "休眠已关闭",
                            "休眠功能已成功关闭，hiberfil.sys 文件将被删除",
                            "关闭休眠命令已返回成功，但 hiberfil.sys 仍未释放，请重新检测后再试"};
constexpr Variant k_enable{"开启休眠",
                           L"on",
                           "命令已执行，正在确认系统状态...",
                           "休眠已开启",
                           "休眠功能已成功开启",
                           "休眠状态尚未更新，请重新检测后再试"};

bool file_present(const HibernationPlaces& places) { return platform::stat_entry(places.file).has_value(); }

}  // namespace

bool is_hibernation_enabled(const HibernationPlaces& places) {
  if (auto key = platform::RegKey::open(places.root, places.key)) {
    if (auto value = key->read_dword(places.value)) return *value == 1;
  }
  return file_present(places);
}

SystemSlimItem hibernation_status(const HibernationPlaces& places) {
  const bool on = is_hibernation_enabled(places);
  SystemSlimItem item;
  item.id = k_item_id;
  item.name = "休眠文件";
  item.description = "Windows 休眠功能会在 C 盘创建与内存大小相当的 hiberfil.sys 文件";
  item.warning = "关闭休眠将导致快速启动功能失效，电脑无法进入休眠状态";
  item.status_text = on ? "当前已启用休眠和快速启动相关能力" : "当前已关闭休眠，hiberfil.sys 不再占用系统盘空间";
  item.enabled = on;
  auto stat = platform::stat_entry(places.file);
  item.size = stat ? stat->size : 0;
  item.actionable = true;
  item.action_text = on ? "关闭休眠" : "开启休眠";
  item.analyzing = false;
  return item;
}

bool wait_hiberfil_released(const HibernationPlaces& places, const Sleeper& sleep) {
  for (int check = 0; check < k_release_checks; ++check) {
    if (!is_hibernation_enabled(places) && !file_present(places)) return true;
    if (sleep) sleep(k_release_pause);
    else std::this_thread::sleep_for(k_release_pause);
  }
  return false;
}

Result<platform::ChildOutput> powercfg_hibernate(const platform::ToolLookup* tools, bool on) {
  if (!tools) return err("执行 powercfg 失败: 找不到系统工具目录");
  // By its absolute path: powercfg always runs with our (elevated) rights.
  auto program = tools->find(L"powercfg.exe");
  if (!program) return err("执行 powercfg 失败: " + program.error());
  platform::ChildOptions options;
  options.creation_flags = CREATE_NO_WINDOW;
  auto ran = platform::run_captured(*program, {L"/hibernate", on ? L"on" : L"off"}, std::move(options));
  if (!ran) return err("执行 powercfg 失败: " + ran.error());
  if (ran->end == platform::ChildEnd::time_limit) {
    return err("执行 powercfg 失败: " + platform::time_limit_text(*program, platform::k_tool_time_limit));
  }
  return ran;
}

Result<std::string> set_hibernation(EventSink& sink, const HibernationSwitch& how, bool enable) {
  platform::SystemFacts& facts = how.facts ? *how.facts : platform::real_system_facts();
  if (!is_process_elevated(facts)) return err(k_admin_required);
  RealClock real_clock;
  const Clock& clock = how.clock ? *how.clock : real_clock;
  const Variant& variant = enable ? k_enable : k_disable;
  const auto start = clock.monotonic();
  emit_slim_progress(sink, clock, k_item_id, "preparing", strfmt("正在{}...", variant.action), 10, "running", start);

  auto confirmed = tasks::run_blocking("任务执行失败: ", [&]() -> Result<bool> {
    auto ran = powercfg_hibernate(how.tools, enable);
    if (!ran) return std::move(ran).take_error();
    if (ran->exit_code != 0) {
      std::string text = platform::utf8_lossy(ran->err);
      return err(strfmt("{}失败: {}", variant.action, trim_space(text)));
    }
    emit_slim_progress(sink, clock, k_item_id, "waiting", variant.waiting, 70, "running", start);
    return enable ? is_hibernation_enabled(how.places) : wait_hiberfil_released(how.places, how.sleep);
  });
  if (!confirmed) return std::move(confirmed).take_error();
  if (!*confirmed) {
    emit_slim_progress(sink, clock, k_item_id, "error", variant.not_confirmed, 100, "error", start);
    return err(variant.not_confirmed);
  }
  emit_slim_progress(sink, clock, k_item_id, "done", variant.done, 100, "done", start);
  g_log.info("{}完成", variant.action);
  return std::string(variant.result);
}

}  // namespace marsolin::system_slim
