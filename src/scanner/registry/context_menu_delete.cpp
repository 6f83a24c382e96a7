#include "scanner/registry/context_menu_delete.h"

#include <windows.h>

#include <chrono>

#include "core/log.h"
#include "core/trim.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/shell_calls.h"
#include "platform/text.h"
#include "scanner/registry/context_menu_rules.h"
#include "scanner/registry/context_menu_scan.h"
#include "scanner/registry/reg_text.h"
#include "scanner/registry/residue_backup.h"
#include "scanner/registry/shell_icon_reg_file.h"

namespace marsolin::registry {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::context_menu");

constexpr auto k_export_limit = std::chrono::minutes(2);
constexpr REGSAM k_parent_access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// What reg said: standard error, else standard output (where Wine's reg
// writes its messages).
std::string reg_message(const platform::ChildOutput& run) {
  auto message = std::string(trim_space(platform::decode_console_output(run.err)));
  if (message.empty()) message = std::string(trim_space(platform::decode_console_output(run.out)));
  return message;
}

// The file's name is taken by creating it: an earlier backup of the same
// key and second is never replaced.
std::string backup_stamp(const ContextMenuDeleteContext& context) {
  return platform::format_file_stamp(context.now ? context.now() : platform::local_now());
}

Result<std::filesystem::path> claim_backup_file(const ContextMenuDeleteRequest& request,
                                                const std::filesystem::path& folder,
                                                const ContextMenuDeleteContext& context) {
  auto stamp = backup_stamp(context);
  for (unsigned n = 0;; ++n) {
    auto file = folder / platform::to_wide(context_menu_backup_name(request.reg_root, request.reg_subpath, stamp, n));
    bool exists = false;
    auto made = platform::write_new_file(file, "", &exists);
    if (made) return file;
    if (!exists || n >= 10'000) return err("注册表备份导出失败: " + made.error());
  }
}

Result<void> export_key(const ContextMenuDeleteRequest& request, const std::filesystem::path& file,
                        const ContextMenuDeleteContext& context) {
  auto reg = context.reg_tool ? context.reg_tool() : platform::system_tool(L"reg.exe");
  if (!reg) return err("执行 reg.exe export 失败: " + reg.error());
  platform::ChildOptions options;
  options.creation_flags = 0;
  options.time_limit = k_export_limit;
  auto key = platform::to_wide(request.reg_root + "\\" + request.reg_subpath);
  auto run = platform::run_captured(*reg, {L"export", key, file.wstring(), L"/y"}, options);
  if (!run) return err("执行 reg.exe export 失败: " + run.error());
  if (run->end != platform::ChildEnd::exited) return err("注册表备份导出失败: reg.exe 未按时结束");
  if (run->exit_code != 0) return err("注册表备份导出失败: " + reg_message(*run));
  // The file was made empty beforehand: a reg that says yes and writes
  // nothing has not made a copy.
  if (auto back = read_back_export(file); !back) return err("注册表备份导出失败: " + back.error());
  // On disk before the key it keeps is deleted.
  if (auto flushed = platform::flush_file(file); !flushed) return err("注册表备份导出失败: " + flushed.error());
  return ok();
}

// The user's own key as the program reads it, written whole under its name:
// no tool writes into the user's folder for the elevated program.
Result<std::filesystem::path> copy_user_key(const ContextMenuDeleteRequest& request,
                                            const ContextMenuDeleteContext& context) {
  auto lines = copy_key_lines(HKEY_CURRENT_USER, "HKEY_CURRENT_USER", platform::to_wide(request.reg_subpath));
  if (!lines) return err("注册表备份导出失败: " + lines.error());
  lines->insert(lines->begin(), {"Windows Registry Editor Version 5.00", ""});
  auto stamp = backup_stamp(context);
  auto file = platform::write_whole_new_file(
      context.backup_folder,
      [&](unsigned n) {
        return platform::to_wide(context_menu_backup_name(request.reg_root, request.reg_subpath, stamp, n));
      },
      encode_reg_file(*lines));
  if (!file) return err("注册表备份导出失败: " + file.error());
  return file;
}

Result<void> back_up(const ContextMenuDeleteRequest& request, const ContextMenuDeleteContext& context) {
  bool user_key = request.reg_root == "HKCU";
  auto folder = context.backup_folder;
  if (context.machine_backup_folder && !(user_key && context.copy_user_keys)) {
    // Elevated, a machine key's copy is one only an administrator may change.
    if (!*context.machine_backup_folder) return err("无法使用管理员目录: " + context.machine_backup_folder->error());
    folder = **context.machine_backup_folder;
  }
  if (auto made = platform::make_dirs(folder); !made) {
    return err("无法创建注册表备份目录: " + made.error());
  }
  if (user_key && context.copy_user_keys) {
    auto copied = copy_user_key(request, context);
    if (!copied) return std::move(copied).take_error();
    g_log.info("已写入注册表备份: {}", platform::to_utf8(copied->wstring()));
    return ok();
  }
  auto file = claim_backup_file(request, folder, context);
  if (!file) return std::move(file).take_error();
  if (auto exported = export_key(request, *file, context); !exported) {
    (void)platform::delete_file(*file);  // only the file this export claimed
    return exported;
  }
  g_log.info("已导出注册表备份: {}", platform::to_utf8(file->wstring()));
  return ok();
}

Result<void> delete_one(const ContextMenuDeleteRequest& request, const ContextMenuDeleteContext& context) {
  const auto& subpath = request.reg_subpath;
  if (!is_deletable_context_menu_path(subpath)) return err("不在允许清理的右键菜单位置内，已拒绝删除: " + subpath);
  HKEY root = nullptr;
  if (request.reg_root == "HKCU") {
    root = HKEY_CURRENT_USER;
  } else if (request.reg_root == "HKLM") {
    root = HKEY_LOCAL_MACHINE;
  } else {
    return err("不支持的注册表根: " + request.reg_root);
  }
  auto split = subpath.rfind('\\');
  if (split == std::string::npos) return err("无效的子路径格式（缺少父路径）: " + subpath);
  auto parent_path = platform::to_wide(subpath.substr(0, split));
  auto key_name = platform::to_wide(subpath.substr(split + 1));

  if (is_handler_subpath(subpath)) {
    auto handler = platform::RegKey::open(root, platform::to_wide(subpath), KEY_READ);
    if (!handler) return err("无法读取条目 " + subpath + ": " + handler.error());
    auto server = resolve_handler_server(*handler, platform::to_utf8(key_name), context.lookup);
    if (!server) return err("无法确认处理器程序是否还存在，已拒绝删除");
    if (context.lookup.exists && context.lookup.exists(*server)) {
      return err("处理器程序仍然存在（" + *server + "），不允许删除");
    }
  }

  if (auto saved = back_up(request, context); !saved) return saved;

  auto parent = platform::RegKey::open(root, parent_path, k_parent_access);
  if (!parent) return err("无法打开父键 " + platform::to_utf8(parent_path) + ": " + parent.error());
  if (auto deleted = parent->delete_subtree(key_name); !deleted) {
    return err("删除键 " + platform::to_utf8(key_name) + " 失败: " + deleted.error());
  }
  return ok();
}

}  // namespace

ContextMenuDeleteDetail delete_context_menu_entry(const ContextMenuDeleteRequest& request,
                                                  const ContextMenuDeleteContext& context) {
  auto done = delete_one(request, context);
  if (!done) return {request.id, false, done.error()};
  return {request.id, true, std::nullopt};
}

ContextMenuDeleteResult delete_context_menu_entries(const std::vector<ContextMenuDeleteRequest>& requests,
                                                    const ContextMenuDeleteContext& context) {
  ContextMenuDeleteResult result;
  for (const auto& request : requests) {
    auto detail = delete_context_menu_entry(request, context);
    if (detail.success) {
      ++result.deleted_count;
      g_log.info("已删除右键菜单条目: {}\\{}", request.reg_root, request.reg_subpath);
    } else {
      ++result.failed_count;
      g_log.warn("删除右键菜单条目失败: {}\\{} - {}", request.reg_root, request.reg_subpath, *detail.error);
    }
    result.details.push_back(std::move(detail));
  }
  if (result.deleted_count > 0) {
    context.notify_shell ? context.notify_shell() : platform::notify_associations_changed();
  }
  return result;
}

}  // namespace marsolin::registry
