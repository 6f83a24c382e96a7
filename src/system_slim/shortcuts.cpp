#include "system_slim/shortcuts.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/log.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/explorer.h"
#include "platform/known_folders.h"
#include "platform/system_facts.h"
#include "platform/text.h"
#include "system_slim/system_drive.h"

namespace marsolin::system_slim {
namespace {

namespace fs = std::filesystem;
const diag::Logger g_log("varnwick_lib::commands::tools");

enum class Folder { windows, system };

struct Tool {
  Folder folder;
  const wchar_t* file;
};
constexpr Tool k_cleanmgr{Folder::system, L"cleanmgr.exe"};
constexpr Tool k_cmd{Folder::system, L"cmd.exe"};
constexpr Tool k_taskmgr{Folder::system, L"Taskmgr.exe"};

Result<fs::path> tool_path(const Tool& tool) {
  auto folder = tool.folder == Folder::windows ? platform::windows_folder() : platform::system_folder();
  if (!folder) return std::move(folder).take_error();
  return *folder / tool.file;
}

// `failure` is the shortcut's error text, ending where the reason goes.
Result<void> start_tool(platform::SystemFacts& facts, const Tool& tool, const std::vector<std::wstring>& args,
                        DWORD flags, const std::string& failure) {
  auto program = tool_path(tool);
  if (!program) return err(failure + program.error());
  auto started = facts.start_process(*program, platform::build_command_line(program->native(), args), flags);
  if (!started) return err(failure + started.error());
  return ok();
}

Result<void> open_explorer(platform::SystemFacts& facts, const std::vector<std::wstring>& args,
                           const std::string& failure) {
  if (auto started = platform::start_explorer(args, facts); !started) {
    return err(failure + started.error());
  }
  return ok();
}

std::wstring with_backslashes(const std::string& path) {
  auto wide = platform::to_wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

}  // namespace

Result<void> open_in_folder(platform::SystemFacts& facts, const std::string& path) {
  g_log.info("打开路径: {}", path);
  auto target = with_backslashes(path);
  std::error_code ec;
  return open_explorer(facts,
                       fs::is_directory(fs::path(target), ec) ? std::vector<std::wstring>{target}
                                                              : std::vector<std::wstring>{L"/select,", target},
                       "无法打开文件夹: ");
}

Result<void> open_recycle_bin(platform::SystemFacts& facts) {
  g_log.info("打开系统回收站");
  return open_explorer(facts, {L"shell:RecycleBinFolder"}, "无法打开系统回收站: ");
}

Result<void> open_disk_cleanup(platform::SystemFacts& facts) {
  g_log.info("打开Windows磁盘清理工具");
  std::wstring drive(1, static_cast<wchar_t>(system_drive_letter()));
  return start_tool(facts, k_cleanmgr, {L"/d", drive}, 0, "无法启动磁盘清理工具: ");
}

Result<void> open_startup_manager(platform::SystemFacts& facts) {
  g_log.info("打开启动项管理器");
  // Through "start" so the shell raises Task Manager's elevation prompt;
  // Task Manager by its full path, so no folder is searched for it.
  auto taskmgr = tool_path(k_taskmgr);
  if (!taskmgr) return err("无法打开启动项管理器: " + taskmgr.error());
  return start_tool(facts, k_cmd, {L"/c", L"start", std::wstring(), taskmgr->native(), L"/0", L"/startup"},
                    CREATE_NO_WINDOW, "无法打开启动项管理器: ");
}

Result<void> open_storage_settings(platform::SystemFacts& facts) {
  g_log.info("打开存储感知设置");
  return start_tool(facts, k_cmd, {L"/c", L"start", L"ms-settings:storagesense"}, CREATE_NO_WINDOW,
                    "无法打开存储感知设置: ");
}

Result<void> open_file(platform::SystemFacts& facts, const std::string& path) {
  g_log.info("打开文件: {}", path);
  auto outcome = facts.shell_execute(L"open", fs::path(with_backslashes(path)), std::wstring(), {});
  if (outcome.started()) return ok();
  DWORD code = outcome.last_error ? outcome.last_error : static_cast<DWORD>(outcome.instance);
  return err("无法打开文件: " + platform::os_error_text(code));
}

}  // namespace marsolin::system_slim
