#include "installed_apps/uninstall.h"

#include "core/strfmt.h"
#include "core/trim.h"
#include "installed_apps/installed_programs.h"
#include "installed_apps/program_rules.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/path_compare.h"
#include "platform/shell_user_start.h"
#include "platform/text.h"
#include "platform/tool_lookup.h"

namespace marsolin::installed_apps {
namespace {

constexpr unsigned long k_access_denied = 5;
// What CreateProcess answers for a program whose manifest asks for
// administrator rights: only the shell's "runas" can give them.
constexpr unsigned long k_elevation_required = 740;
constexpr unsigned long k_cancelled = 1223;
// KEY_READ with DELETE: the location a registration is deleted from.
constexpr REGSAM k_read_and_delete = KEY_READ | DELETE;

std::filesystem::path as_path(std::string_view text) { return std::filesystem::path(platform::to_wide(text)); }

// Calls `found` with the program key of the first location that holds the id.
template <class F>
bool with_first_key(UninstallRegistry& registry, const std::string& id, F&& found) {
  std::wstring wide = platform::to_wide(id);
  if (!is_usable_id(wide)) return false;
  for (const auto& where : uninstall_locations()) {
    auto location = registry.open_location(where, KEY_READ, nullptr);
    if (!location) continue;
    auto key = registry.open_program(*location, wide, nullptr);
    if (!key) continue;
    found(*key, where);
    return true;
  }
  return false;
}

}  // namespace

Result<UninstallEntry> find_uninstall_entry(UninstallRegistry& registry, const std::string& id) {
  UninstallEntry entry;
  bool found = with_first_key(registry, id, [&entry](const platform::RegKey& key, const UninstallLocation& where) {
    entry.per_user = where.root == HKEY_CURRENT_USER;
    entry.display_name = read_text(key, L"DisplayName").value_or("");
    entry.command = read_uninstall_command(key);
    entry.is_protected = is_protected_name(entry.display_name);
  });
  if (!found) return err(k_entry_not_found);
  return entry;
}

std::vector<std::filesystem::path> uninstaller_search_folders(platform::SystemFacts& facts) {
  std::vector<std::filesystem::path> folders;
  if (auto tools = platform::system_tool_lookup()) {
    folders.push_back(tools->system_folder());
    folders.push_back(tools->windows_folder());
  }
  std::vector<std::string> excluded;
  if (auto exe = facts.executable_path())
    excluded.push_back(platform::path_compare_form(platform::to_utf8(exe->parent_path().native())));
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) excluded.push_back(platform::path_compare_form(platform::to_utf8(cwd.native())));
  // The machine's PATH, as a started tool gets it: ours is the user's when
  // elevated, and HKCU\Environment joins it at logon.
  const auto machine = platform::machine_tool_environment();
  if (const std::wstring* path = machine.find(L"Path")) {
    std::wstring_view rest = *path;
    while (!rest.empty()) {
      auto cut = rest.find(L';');
      std::wstring part(rest.substr(0, cut));
      rest = cut == std::wstring_view::npos ? std::wstring_view() : rest.substr(cut + 1);
      if (part.size() >= 2 && part.front() == L'"' && part.back() == L'"') part = part.substr(1, part.size() - 2);
      std::filesystem::path folder(part);
      // A relative entry ("." among them) means the working folder.
      if (part.empty() || !folder.is_absolute()) continue;
      auto form = platform::path_compare_form(platform::to_utf8(part));
      if (std::find(excluded.begin(), excluded.end(), form) != excluded.end()) continue;
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

std::optional<std::filesystem::path> find_bare_program(std::string_view name,
                                                       const std::vector<std::filesystem::path>& folders) {
  std::wstring file = platform::to_wide(name);
  bool has_extension = std::filesystem::path(file).has_extension();
  for (const auto& folder : folders) {
    for (const std::wstring& candidate : {file, has_extension ? std::wstring() : file + L".exe"}) {
      if (candidate.empty()) continue;
      auto full = folder / candidate;
      if (disk_probe().is_file(platform::to_utf8(full.native()))) return full;
    }
  }
  return std::nullopt;
}

Result<void> launch_uninstaller(platform::SystemFacts& facts, const std::vector<std::filesystem::path>& folders,
                                const std::string& program, const std::vector<std::string>& args,
                                const DesktopUserStart& as_user) {
  auto start_failed = [&program](const std::string& why) {
    return err("启动卸载程序失败：" + why + "（程序：" + program + "）");
  };
  std::filesystem::path full;
  if (program.find_first_of("\\/") != std::string::npos) {
    full = as_path(program);
  } else if (auto found = find_bare_program(program, folders)) {
    full = *found;
  } else {
    return start_failed(platform::os_error_text(ERROR_FILE_NOT_FOUND));
  }
  std::vector<std::wstring> wide_args;
  for (const auto& a : args) wide_args.push_back(platform::to_wide(a));

  if (as_user) {
    if (auto started = as_user(full, platform::build_command_line(full.native(), wide_args)); !started) {
      return err("无法以当前用户身份启动卸载程序：" + started.error());
    }
    return ok();
  }
  unsigned long code = 0;
  auto started = facts.start_process(full, platform::build_command_line(full.native(), wide_args), 0, &code);
  if (started) return ok();
  if (code != k_access_denied && code != k_elevation_required) return start_failed(started.error());

  auto outcome = facts.shell_execute(L"runas", full, platform::join_arguments(wide_args), {});
  if (outcome.started()) return ok();
  if (outcome.last_error == k_cancelled) return err("已取消管理员权限请求，卸载没有执行");
  return err(strfmt("提权启动卸载程序失败（错误码 {}）", outcome.last_error));
}

UninstallerStart uninstaller_start_for(const UninstallEntry& entry, bool elevated) {
  return entry.per_user && elevated ? UninstallerStart::as_desktop_user : UninstallerStart::direct;
}

Result<std::string> start_uninstall(platform::SystemFacts& facts, const std::vector<std::filesystem::path>& folders,
                                    const UninstallEntry& entry, DesktopUserStart as_user) {
  if (entry.is_protected) return err(entry.display_name + " 是运行库或驱动，卸载它会影响其他程序");
  std::string_view command = trim_space(entry.command);
  if (command.empty()) return err(k_no_uninstall_command);
  auto split = split_uninstall_command(command, disk_probe());
  if (!split) return std::move(split).take_error();
  if (split->program.find('\\') != std::string::npos && !disk_probe().exists(split->program)) {
    return err("找不到卸载程序：" + split->program +
               "\n\n这个软件可能已经被手动删除了，只留下注册表记录。可以在「应用和功能」里直接从列表移除这条。");
  }
  if (uninstaller_start_for(entry, facts.is_elevated()) == UninstallerStart::direct) {
    as_user = nullptr;
  } else if (!as_user) {
    as_user = platform::start_as_shell_user;
  }
  if (auto launched = launch_uninstaller(facts, folders, split->program, split->args, as_user); !launched) {
    return std::move(launched).take_error();
  }
  return "已启动 " + entry.display_name + " 的卸载程序，请在弹出的窗口里完成卸载";
}

bool is_app_removed(UninstallRegistry& registry, const std::string& id) {
  bool removed = true;
  with_first_key(registry, id, [&removed](const platform::RegKey& key, const UninstallLocation&) {
    removed = is_removed(read_text(key, L"InstallLocation").value_or(""), read_uninstall_command(key), disk_probe());
  });
  return removed;
}

Result<void> remove_stale_entry(UninstallRegistry& registry, const std::string& id,
                                const std::filesystem::path& backup_folder) {
  std::wstring wide = platform::to_wide(id);
  bool refused = false;
  if (is_usable_id(wide)) {
    for (const auto& where : uninstall_locations()) {
      LSTATUS status = 0;
      auto location = registry.open_location(where, k_read_and_delete, &status);
      if (!location) {
        if (status == static_cast<LSTATUS>(k_access_denied)) refused = true;
        continue;
      }
      std::string install_location;
      std::string command;
      {
        auto key = registry.open_program(*location, wide, nullptr);
        if (!key) continue;
        install_location = read_text(*key, L"InstallLocation").value_or("");
        command = read_uninstall_command(*key);
      }
      if (!is_removed(install_location, command, disk_probe())) {
        return err("这个软件的文件还在，不像是失效记录，没有删除");
      }
      if (auto saved = registry.back_up_program(where, wide, backup_folder); !saved) {
        return err("备份注册表记录失败，没有删除：" + saved.error());
      }
      LSTATUS deleted = registry.delete_program(*location, wide);
      if (deleted == ERROR_SUCCESS) return ok();
      if (deleted == static_cast<LSTATUS>(k_access_denied)) {
        return err("删除注册表记录需要管理员权限，请关闭本程序后右键以管理员身份重新打开再试");
      }
      return err("删除注册表记录失败：" + platform::os_error_text(static_cast<DWORD>(deleted)));
    }
  }
  if (refused) {
    return err("没有权限访问注册表，无法删除这条记录。请关闭本程序后右键以管理员身份重新打开再试。");
  }
  return err("注册表里找不到这条记录，可能已经被其他方式清理过了");
}

}  // namespace marsolin::installed_apps
