#include "system_slim/shortcuts.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cleaner/path_guard.h"
#include "cleaner/path_judge.h"
#include "core/log.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/case_fold.h"
#include "platform/explorer.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/regular_file.h"
#include "platform/shell_user_start.h"
#include "platform/system_facts.h"
#include "platform/text.h"
#include "system_slim/system_drive.h"

namespace marsolin::system_slim {
namespace {

namespace fs = std::filesystem;
const diag::Logger g_log("varnwick_lib::commands::tools");
// The longest path Win32 takes, in UTF-16 units (the extended-length limit).
constexpr std::size_t k_longest_path = 32767;

// `failure` is the shortcut's error text, ending where the reason goes.
Result<void> start_tool(platform::SystemFacts& facts, const platform::ToolLookup& tools, std::wstring_view name,
                        const std::vector<std::wstring>& args, DWORD flags, const std::string& failure) {
  auto program = tools.find(name);
  if (!program) return err(failure + program.error());
  auto started = facts.start_process(*program, platform::build_command_line(program->native(), args), flags);
  if (!started) return err(failure + started.error());
  return ok();
}

Result<void> shell_open(platform::SystemFacts& facts, const std::filesystem::path& target,
                        const std::vector<std::wstring>& args, const std::string& failure) {
  auto outcome = facts.shell_execute(L"open", target, platform::join_arguments(args), {});
  if (outcome.started()) return ok();
  DWORD code = outcome.last_error ? outcome.last_error : static_cast<DWORD>(outcome.instance);
  return err(failure + platform::os_error_text(code));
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

// Types the shell runs rather than opens, besides those of PATHEXT.
constexpr std::wstring_view k_program_types[] = {
    // Windows' own PATHEXT, in case the variable was trimmed.
    L".com", L".exe", L".bat", L".cmd", L".vbs", L".vbe", L".js", L".jse", L".wsf", L".wsh", L".msc", L".lnk", L".url",
    L".scr", L".msi", L".msp", L".ps1", L".psm1", L".hta", L".cpl", L".reg", L".inf",
    // Further types whose opening runs code.
    L".pif", L".application", L".appref-ms", L".scf", L".jar", L".settingcontent-ms"};

std::wstring extension_of(std::wstring_view path) {
  auto name = path.substr(path.find_last_of(L"\\/") + 1);
  auto dot = name.rfind(L'.');
  return dot == std::wstring_view::npos ? std::wstring() : platform::ascii_lower(name.substr(dot));
}

bool is_program_type(const std::wstring& extension) {
  if (extension.empty()) return false;
  for (auto type : k_program_types) {
    if (extension == type) return true;
  }
  auto pathext = platform::environment_text(L"PATHEXT");
  if (!pathext) return false;
  auto types = platform::ascii_lower(platform::to_wide(*pathext));
  for (std::size_t from = 0; from <= types.size();) {
    auto end = types.find(L';', from);
    if (end == std::wstring::npos) end = types.size();
    if (types.compare(from, end - from, extension) == 0) return true;
    from = end + 1;
  }
  return false;
}

// The document `path` names, as the shell should be given it: an absolute
// path within the system's length, spelled plainly, of an existing regular
// file that is no program or script, under its own name and where its links lead.
Result<fs::path> checked_document(const std::string& path) {
  auto wide = with_backslashes(path);
  // Checked before anything reads the path: a longer one is no Windows path.
  if (wide.size() > k_longest_path) return err("路径过长");
  if (auto why = cleaner::spelling_problem(path, cleaner::JudgeOperation::remove, {})) return err(*why);
  auto canonical = cleaner::canonical_path(path);
  if (!canonical.usable()) return err("不是完整的绝对路径");
  const auto target = platform::to_wide(canonical.canonical);
  if (!platform::regular_file_size(target)) return err("文件不存在或不是普通文件");
  auto final_name = platform::final_path(target);
  if (!final_name) return err("文件不存在或不是普通文件");
  if (is_program_type(extension_of(target)) || is_program_type(extension_of(*final_name))) {
    return err("程序和脚本不能这样打开");
  }
  return fs::path(target);
}

}  // namespace

Result<void> open_in_folder(platform::SystemFacts& facts, const std::string& path) {
  g_log.info("打开路径: {}", path);
  auto target = with_backslashes(path);
  std::error_code ec;
  if (fs::is_directory(fs::path(target), ec)) return open_explorer(facts, {target}, "无法打开文件夹: ");
  if (auto shown = facts.show_in_folder(target); !shown) return err("无法打开文件夹: " + shown.error());
  return ok();
}

Result<void> open_recycle_bin(platform::SystemFacts& facts) {
  g_log.info("打开系统回收站");
  return open_explorer(facts, {L"shell:RecycleBinFolder"}, "无法打开系统回收站: ");
}

Result<void> open_disk_cleanup(platform::SystemFacts& facts, const platform::ToolLookup& tools) {
  g_log.info("打开Windows磁盘清理工具");
  std::wstring drive(1, static_cast<wchar_t>(system_drive_letter()));
  return start_tool(facts, tools, L"cleanmgr.exe", {L"/d", drive}, 0, "无法启动磁盘清理工具: ");
}

Result<void> open_startup_manager(platform::SystemFacts& facts, const platform::ToolLookup& tools) {
  g_log.info("打开启动项管理器");
  constexpr const char* failure = "无法打开启动项管理器: ";
  const std::vector<std::wstring> args{L"/0", L"/startup"};
  // Elevated, Task Manager starts itself with no cmd between (whose AutoRun
  // would run first); otherwise the shell raises the elevation prompt its
  // manifest asks for, which a plain start cannot.
  if (facts.is_elevated()) return start_tool(facts, tools, L"Taskmgr.exe", args, 0, failure);
  auto taskmgr = tools.find(L"Taskmgr.exe");
  if (!taskmgr) return err(failure + taskmgr.error());
  return shell_open(facts, *taskmgr, args, failure);
}

Result<void> open_storage_settings(platform::SystemFacts& facts) {
  g_log.info("打开存储感知设置");
  // Elevated, the settings handler is the user's to choose, so the user starts it.
  if (facts.is_elevated()) {
    if (auto opened = platform::open_as_shell_user(facts, L"ms-settings:storagesense"); !opened) {
      return err("无法打开存储感知设置: " + opened.error());
    }
    return ok();
  }
  return shell_open(facts, L"ms-settings:storagesense", {}, "无法打开存储感知设置: ");
}

Result<void> open_file(platform::SystemFacts& facts, const std::string& path) {
  g_log.info("打开文件: {}", path);
  auto target = checked_document(path);
  if (!target) return err("无法打开文件: " + target.error());
  // Elevated, the handler the user registered would run with our rights.
  if (facts.is_elevated()) {
    if (auto opened = platform::open_as_shell_user(facts, target->native()); !opened) {
      return err("无法打开文件: " + opened.error());
    }
    return ok();
  }
  return shell_open(facts, *target, {}, "无法打开文件: ");
}

}  // namespace marsolin::system_slim
