#include "system_slim/elevation.h"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "core/log.h"
#include "core/string_bounds.h"
#include "platform/system_facts.h"

namespace marsolin::system_slim {
namespace {

const diag::Logger g_log("varnwick_lib::commands::system");
constexpr auto k_exit_delay = std::chrono::milliseconds(300);

// Gives the page time to receive the answer before the process ends.
void relaunch_exit_thread(std::function<void(int)> exit_app) {
  std::this_thread::sleep_for(k_exit_delay);
  exit_app(0);
}

}  // namespace

bool is_process_elevated(platform::SystemFacts& facts) { return facts.is_elevated(); }

Result<bool> relaunch_elevated(platform::SystemFacts& facts, std::function<void(int)> exit_app) {
  if (facts.is_elevated()) return false;
  auto exe = facts.executable_path();
  if (!exe) return err("无法定位当前程序路径: " + exe.error());
  std::filesystem::path folder = exe->has_parent_path() ? exe->parent_path() : std::filesystem::path(L".");
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  auto outcome = facts.shell_execute(L"runas", *exe, L"", folder);
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  if (outcome.started()) {
    g_log.info("已启动管理员实例，准备退出当前进程");
    std::thread(relaunch_exit_thread, std::move(exit_app)).detach();
    return true;
  }
  // The shell reports a refused prompt as ERROR_CANCELLED as well.
  if (outcome.instance == SE_ERR_ACCESSDENIED || outcome.last_error == ERROR_CANCELLED) {
    auto code =
        outcome.instance == SE_ERR_ACCESSDENIED ? outcome.instance : static_cast<std::intptr_t>(outcome.last_error);
    g_log.info("用户取消了管理员权限请求（错误码 {}）", static_cast<long long>(code));
    return false;
  }
  return err(strfmt("请求管理员权限失败（ShellExecute 返回 {}）", static_cast<long long>(outcome.instance)));
}

}  // namespace marsolin::system_slim
