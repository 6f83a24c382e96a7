#include "scanner/registry/context_menu_delete.h"

#include <windows.h>

#include "core/log.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/shell_calls.h"
#include "platform/text.h"
#include "scanner/registry/context_menu_rules.h"
#include "scanner/registry/context_menu_scan.h"
#include "scanner/registry/reg_text.h"
#include "scanner/registry/residue_backup.h"

namespace marsolin::registry {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::context_menu");

constexpr REGSAM k_parent_access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// The key as the program reads it, written whole as a new file in `folder`
// (an earlier backup of the same key and second is never replaced): no tool
// writes a file, and none is read back.
Result<std::filesystem::path> copy_key(const ContextMenuDeleteRequest& request, HKEY root,
                                       const std::filesystem::path& folder, const ContextMenuDeleteContext& context) {
  auto lines = copy_key_lines(root, root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE",
                              platform::to_wide(request.reg_subpath));
  if (!lines) return err("注册表备份导出失败: " + lines.error());
  lines->insert(lines->begin(), {"Windows Registry Editor Version 5.00", ""});
  auto stamp = platform::format_file_stamp(context.now ? context.now() : platform::local_now());
  auto file = platform::write_whole_new_file(
      folder,
      [&](unsigned n) {
        return platform::to_wide(context_menu_backup_name(request.reg_root, request.reg_subpath, stamp, n));
      },
      encode_reg_file(*lines));
  if (!file) return err("注册表备份导出失败: " + file.error());
  return file;
}

Result<void> back_up(const ContextMenuDeleteRequest& request, HKEY root, const ContextMenuDeleteContext& context) {
  bool user_key = root == HKEY_CURRENT_USER;
  auto folder = context.backup_folder;
  if (context.machine_backup_folder && !(user_key && context.user_keys_in_folder)) {
    // Elevated, a machine key's copy is one only an administrator may change.
    if (!*context.machine_backup_folder) return err("无法使用管理员目录: " + context.machine_backup_folder->error());
    folder = **context.machine_backup_folder;
  }
  if (auto made = platform::make_dirs(folder); !made) {
    return err("无法创建注册表备份目录: " + made.error());
  }
  auto copied = copy_key(request, root, folder, context);
  if (!copied) return std::move(copied).take_error();
  g_log.info("已写入注册表备份: {}", platform::to_utf8(copied->wstring()));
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

  if (auto saved = back_up(request, root, context); !saved) return saved;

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
