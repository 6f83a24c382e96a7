#include "commands/shell_icons.h"

#include "core/log.h"
#include "core/tasks.h"
#include "platform/explorer.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/key_security.h"
#include "platform/shell_calls.h"
#include "platform/tool_lookup.h"
#include "scanner/registry/shell_icon_backup.h"
#include "scanner/registry/shell_icon_log.h"
#include "scanner/registry/shell_icon_tools.h"

namespace marsolin::commands {
namespace {

const diag::Logger g_log("varnwick_lib::commands::shell_icons");

// Ending one editor takes taskkill a moment.
constexpr std::chrono::milliseconds k_close_editor_limit = std::chrono::seconds(10);

using registry::ShellCleanupWorkers;
using registry::ShellIconOperationResult;
using registry::ShellIconTarget;

// The worker's own answer, kept apart from a failure of its task.
struct WorkerOutcome {
  Result<ShellIconOperationResult> answer;
};

// Runs one worker on the blocking pool with a copy of the target, then logs
// its answer, result or refusal alike, under the target as received; a task
// that failed itself answers its prefix and leaves no line.
template <class Work>
Result<ShellIconOperationResult> run_logged(ipc::AppHandle& app, const char* task_prefix, const ShellIconTarget& target,
                                            const char* operation, Work work) {
  auto workers = app.services().shell_cleanup();
  auto done =
      tasks::run_blocking(task_prefix, [workers, target, work] { return WorkerOutcome{work(*workers, target)}; });
  if (!done) return std::move(done).take_error();
  registry::append_shell_icon_log(registry::shell_icon_log_path(app.services().data_directory().current()), target,
                                  operation, done->answer);
  return std::move(done->answer);
}

// A program of the system's own folders, started and not waited for.
Result<void> start_tool(ipc::AppHandle& app, std::wstring_view name, const std::vector<std::wstring>& args) {
  auto program = registry::find_tool(app.services().tools, name);
  if (!program) return std::move(program).take_error();
  return app.services().system().start_process(*program, platform::build_command_line(program->native(), args), 0);
}

}  // namespace

Result<std::vector<registry::ShellIconEntry>> scan_shell_icons(ipc::AppHandle& app) {
  auto workers = app.services().shell_cleanup();
  return tasks::run_blocking("虚拟磁盘扫描任务失败: ", [workers] { return workers->scan_shell_icon_entries(); });
}

Result<ShellIconOperationResult> remove_shell_icon(ipc::AppHandle& app, ShellIconTarget target, std::uint8_t mode) {
  g_log.info("处理虚拟磁盘节点: {} / {}", target.hive, target.clsid);
  return run_logged(
      app, "虚拟磁盘处理任务失败: ", target, mode == 2 ? "彻底删除" : "删除",
      [mode](ShellCleanupWorkers& w, const ShellIconTarget& t) { return w.remove_shell_icon_entry(t, mode); });
}

Result<ShellIconOperationResult> unlock_shell_icon(ipc::AppHandle& app, ShellIconTarget target) {
  return run_logged(app, "解锁虚拟磁盘任务失败: ", target, "解除防复活",
                    [](ShellCleanupWorkers& w, const ShellIconTarget& t) { return w.unlock_shell_icon_entry(t); });
}

Result<ShellIconOperationResult> restore_shell_icon(ipc::AppHandle& app, ShellIconTarget target) {
  return run_logged(app, "恢复虚拟磁盘任务失败: ", target, "恢复节点",
                    [](ShellCleanupWorkers& w, const ShellIconTarget& t) { return w.restore_shell_icon_entry(t); });
}

Result<void> open_shell_icon_backup_dir(ipc::AppHandle& app) {
  auto folder = registry::shell_icon_backup_dir(app.services().data_directory().current());
  if (auto made = platform::make_dirs(folder); !made) return err("创建备份目录失败: " + made.error());
  if (auto started = platform::start_explorer({folder.wstring()}, app.services().system()); !started) {
    return err("打开备份目录失败: " + started.error());
  }
  return ok();
}

Result<void> open_shell_icon_log(ipc::AppHandle& app) {
  auto log = registry::shell_icon_log_path(app.services().data_directory().current());
  if (auto made = platform::make_dirs(log.parent_path()); !made) return err("创建操作记录目录失败: " + made.error());
  if (!platform::path_exists(log)) {
    bool exists_already = false;
    if (auto created = platform::write_new_file(log, "", &exists_already); !created && !exists_already) {
      return err("创建操作记录失败: " + created.error());
    }
  }
  if (auto started = start_tool(app, L"notepad.exe", {log.wstring()}); !started) {
    return err("打开操作记录失败: " + started.error());
  }
  return ok();
}

Result<void> open_shell_icon_registry(ipc::AppHandle& app, registry::ShellIconTarget target) {
  auto pointed = registry::point_registry_editor_at(target);
  if (!pointed) return std::move(pointed).take_error();
  auto taskkill = registry::find_tool(app.services().tools, L"taskkill.exe");
  if (!taskkill) return err("执行 taskkill 失败: " + taskkill.error());
  // The main thread waits on it: a taskkill that hangs is ended, and the
  // editor is not started over one that may still run.
  platform::ChildOptions options;
  options.time_limit = k_close_editor_limit;
  auto ended = platform::run_captured(*taskkill, {L"/f", L"/im", L"regedit.exe"}, std::move(options));
  if (!ended) return err("执行 taskkill 失败: " + ended.error());
  // 128: no editor was running.
  if (ended->exit_code != 0 && ended->exit_code != 128) return err("关闭已有注册表编辑器失败，无法定位到目标节点");
  if (auto started = start_tool(app, L"regedit.exe", {}); !started) {
    return err("打开注册表编辑器失败: " + started.error());
  }
  return ok();
}

Result<void> restart_explorer(ipc::AppHandle&) {
  platform::notify_associations_changed();
  return ok();
}

}  // namespace marsolin::commands
