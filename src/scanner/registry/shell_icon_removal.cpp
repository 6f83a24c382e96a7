#include "scanner/registry/shell_icon_removal.h"

#include <windows.h>

#include "core/log.h"
#include "core/string_bounds.h"
#include "platform/error.h"
#include "platform/key_security.h"
#include "platform/shell_calls.h"
#include "platform/text.h"
#include "scanner/registry/shell_icon_access.h"
#include "scanner/registry/shell_icon_rules.h"
#include "scanner/registry/shell_icon_scan.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;

const diag::Logger g_log("varnwick_lib::scanner::shell_icons");

constexpr REGSAM k_acl_access = KEY_READ | WRITE_DAC | WRITE_OWNER;
const std::wstring k_pin = platform::to_wide(k_pin_value_name);

ShellIconOperationResult done(std::string message, const std::string& backup_path) {
  return ShellIconOperationResult{true, std::move(message), backup_path, true};
}

std::string join_failures(const std::vector<std::string>& failures) {
  std::string text;
  for (const auto& f : failures) text += (text.empty() ? "" : "；") + f;
  return text;
}

// The pin as the navigation pane keeps it: a REG_DWORD, nothing else.
Result<std::uint32_t> read_pin(const platform::RegKey& key) {
  DWORD type = 0, value = 0, size = sizeof(value);
  LSTATUS status = ::RegQueryValueExW(key.get(), k_pin.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (status == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof(value))) status = ERROR_INVALID_DATATYPE;
  if (status == ERROR_MORE_DATA) status = ERROR_INVALID_DATATYPE;
  if (status != ERROR_SUCCESS) return err(platform::os_error_text(static_cast<DWORD>(status)));
  return static_cast<std::uint32_t>(value);
}

// 子键「a」「b」，键值「(默认)」: the names of a key's parts, or empty.
std::string key_parts_text(const std::vector<std::wstring>& subkeys, const std::vector<std::wstring>& values) {
  auto names = [](const std::vector<std::wstring>& list) {
    std::string text;
    for (const auto& n : list) text += "「" + (n.empty() ? std::string("(默认)") : platform::to_utf8(n)) + "」";
    return text;
  };
  std::string text;
  if (!subkeys.empty()) text += "子键" + names(subkeys);
  if (!values.empty()) text += (text.empty() ? "" : "，") + std::string("键值") + names(values);
  return text;
}

// A removal that stopped after it had taken part of the node says what it
// took and what still stands; one that took nothing answers its reason.
std::string partly_removed(const std::string& reason, const KeyClearing& cleared, const std::string& backup_path) {
  auto removed = key_parts_text(cleared.removed_subkeys, cleared.removed_values);
  if (removed.empty()) return reason;
  auto kept = key_parts_text(cleared.kept_subkeys, cleared.kept_values);
  return "外壳图标节点只删除了一部分（" + reason + "）。已删除: " + removed + "；未删除: " + kept +
         (kept.empty() ? "" : "，") + "节点本身。可用备份恢复: " + backup_path;
}

Result<void> verify_node_deleted(const ShellIconTarget& target, HKEY root, std::uint32_t view_flag) {
  LSTATUS status = ERROR_SUCCESS;
  std::wstring path = platform::to_wide(std::string(entry_base_path(target.entry_kind)) + "\\" + target.clsid);
  if (platform::RegKey::open(root, path, KEY_READ | view_flag, &status)) {
    return err("删除操作已返回，但注册表节点仍然存在，请关闭占用该节点的软件后重试");
  }
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return ok();
  return err("无法核验注册表节点是否删除，可能仍存在或权限不足: " +
             platform::os_error_text(static_cast<DWORD>(status)));
}

}  // namespace

Result<void> clear_registry_key(const platform::RegKey& key, KeyClearing* cleared) {
  KeyClearing local;
  KeyClearing& out = cleared ? *cleared : local;
  auto subkeys = key.subkey_names();
  if (!subkeys) return err("枚举注册表子键失败: " + subkeys.error());
  auto values = key.value_names();
  if (!values) return err("枚举注册表键值失败: " + values.error());
  out = KeyClearing{{}, {}, *subkeys, *values};
  auto take = [](std::vector<std::wstring>& from, std::vector<std::wstring>& to) {
    to.push_back(std::move(from.front()));
    from.erase(from.begin());
  };
  while (!out.kept_subkeys.empty()) {
    if (auto removed = key.delete_subtree(out.kept_subkeys.front()); !removed) {
      return err("清空子键失败: " + removed.error());
    }
    take(out.kept_subkeys, out.removed_subkeys);
  }
  while (!out.kept_values.empty()) {
    if (auto removed = key.delete_value(out.kept_values.front()); !removed) {
      return err("清空键值失败: " + removed.error());
    }
    take(out.kept_values, out.removed_values);
  }
  return ok();
}

void ShellIconChanges::notify() const {
  if (seams_.notify_shell) {
    seams_.notify_shell();
  } else {
    platform::notify_associations_changed();
  }
}

Result<ShellIconOperationResult> ShellIconChanges::remove(const ShellIconTarget& given, std::uint8_t mode) const {
  if (mode != 1 && mode != 2) return err("不支持的清理模式");
  auto target = validate_shell_icon_target(given);
  if (!target) return std::move(target).take_error();
  if (target->entry_kind == ShellEntryKind::navigation_pane) {
    if (mode == 2) return err("导航窗格入口不支持防复活锁定，只能移除固定状态");
    return remove_pane_pin(*target);
  }
  return remove_this_pc(*target, mode);
}

Result<ShellIconOperationResult> ShellIconChanges::remove_pane_pin(const ShellIconTarget& target) const {
  auto where = resolve_hive_and_view(target);
  if (!where) return std::move(where).take_error();
  auto key = open_shell_icon_key(target, where->root, KEY_READ | KEY_SET_VALUE | where->view_flag);
  if (!key) return std::move(key).take_error();
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  auto value = read_text_value(*key, L"");
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  std::string name = value && !is_blank(*value) ? resolve_display_name(*value) : target.clsid;
  auto server = read_com_server_path(*key);
  auto known = match_known_cloud_app(target.clsid, name, server);
  if (is_system_entry(target.clsid, server, known, env_) || !derive_application_name(target.clsid, name, server)) {
    return err("该节点无法确认是第三方导航窗格入口，已阻止操作");
  }
  auto pin = read_pin(*key);
  if (!pin) return err("读取导航窗格固定状态失败: " + pin.error());
  auto backup = backups_.create_navigation_pane_backup(target, key->get(), *pin);
  if (!backup) return std::move(backup).take_error();
  if (auto written = key->write_dword(k_pin, 0); !written) return err("移除导航窗格固定状态失败: " + written.error());
  auto now = read_pin(*key);
  if (!now) return err("核验导航窗格固定状态失败: " + now.error());
  if (*now != 0) return err("导航窗格固定状态未成功移除");
  notify();
  return done("导航窗格入口已移除，已刷新 Explorer", backup->backup_path);
}

Result<ShellIconOperationResult> ShellIconChanges::remove_this_pc(const ShellIconTarget& target,
                                                                  std::uint8_t mode) const {
  auto where = resolve_hive_and_view(target);
  if (!where) return std::move(where).take_error();
  const HKEY root = where->root;
  const REGSAM view = where->view_flag;
  auto node = open_shell_icon_key(target, root, k_acl_access | view);
  if (!node) return std::move(node).take_error();
  auto name_space = open_namespace_parent(root, view, k_acl_access);
  if (!name_space) return std::move(name_space).take_error();

  LSTATUS status = ERROR_SUCCESS;
  auto reading = platform::RegKey::open(root, platform::to_wide(k_my_computer_namespace), KEY_READ | view, &status);
  if (!reading) return err("打开 Namespace 根键失败: " + platform::os_error_text(static_cast<DWORD>(status)));
  auto fresh = inspect_my_computer_entry(reading->get(), target.clsid, target.hive, target.registry_view, view, env_);
  if (!fresh || fresh->is_system_protected || fresh->risk_level == "unknown") {
    return err("该节点无法确认是第三方外壳图标，已阻止操作");
  }

  auto node_sddl = platform::read_key_sddl(node->get());
  if (!node_sddl) return std::move(node_sddl).take_error();
  auto namespace_sddl = platform::read_key_sddl(name_space->get());
  if (!namespace_sddl) return std::move(namespace_sddl).take_error();
  auto backup = backups_.create_my_computer_backup(target, node->get(), name_space->get(), root, view);
  if (!backup) return std::move(backup).take_error();

  bool node_lock_lifted = false;
  if (has_anti_resurrection_lock(*node_sddl)) {
    if (auto lifted = remove_anti_resurrection_lock(node->get()); !lifted) return std::move(lifted).take_error();
    auto again = open_shell_icon_key(target, root, k_acl_access | view);
    if (!again) return std::move(again).take_error();
    auto now = platform::read_key_sddl(again->get());
    if (!now) return std::move(now).take_error();
    if (has_anti_resurrection_lock(*now)) return err("解除旧版防复活权限失败，已停止删除操作");
    node_lock_lifted = true;
  }
  *node = platform::RegKey();
  bool namespace_lock_lifted = false;
  if (has_anti_resurrection_lock(*namespace_sddl)) {
    if (auto lifted = remove_anti_resurrection_lock(name_space->get()); !lifted) return std::move(lifted).take_error();
    namespace_lock_lifted = true;
  }
  // Another entry's lock, lifted for this deletion, never stays lifted behind an error.
  auto put_namespace_back = [&](HKEY key) {
    if (namespace_lock_lifted) (void)platform::apply_key_sddl(key, *namespace_sddl);
  };
  auto put_node_back = [&] {
    if (auto reopened = open_shell_icon_key(target, root, k_acl_access | view)) {
      (void)platform::apply_key_sddl(reopened->get(), *node_sddl);
    }
  };

  auto full_node = open_shell_icon_key(target, root, KEY_ALL_ACCESS | view);
  if (!full_node) {
    if (node_lock_lifted) put_node_back();
    put_namespace_back(name_space->get());
    return std::move(full_node).take_error();
  }
  auto full_namespace = open_namespace_parent(root, view, KEY_ALL_ACCESS);
  if (!full_namespace) {
    put_namespace_back(name_space->get());
    return std::move(full_namespace).take_error();
  }
  *name_space = platform::RegKey();

  auto deleted = [&]() -> Result<void> {
    if (mode == 2) {
      auto now = platform::read_key_sddl(full_namespace->get());
      if (!now) return std::move(now).take_error();
      if (!has_anti_resurrection_lock(*now)) {
        if (auto locked = platform::add_deny_everyone(full_namespace->get(), 0x10006); !locked) return locked;
      }
      auto after = platform::read_key_sddl(full_namespace->get());
      if (!after) return std::move(after).take_error();
      if (!has_anti_resurrection_lock(*after)) return err("防复活父级权限未成功应用");
    }
    KeyClearing cleared;
    if (auto emptied = clear_registry_key(*full_node, &cleared); !emptied) {
      return err(partly_removed(emptied.error(), cleared, backup->backup_path));
    }
    *full_node = platform::RegKey();
    LSTATUS status = ::RegDeleteKeyExW(full_namespace->get(), platform::to_wide(target.clsid).c_str(), view, 0);
    if (status != ERROR_SUCCESS) {
      return err(partly_removed("删除外壳图标节点失败: " + platform::os_error_text(static_cast<DWORD>(status)), cleared,
                                backup->backup_path));
    }
    if (seams_.after_node_deleted) seams_.after_node_deleted();
    if (mode == 1 && has_anti_resurrection_lock(*namespace_sddl)) {
      if (auto back = platform::apply_key_sddl(full_namespace->get(), *namespace_sddl); !back) return back;
    }
    return verify_node_deleted(target, root, view);
  }();
  if (!deleted) {
    *full_node = platform::RegKey();
    put_node_back();
    (void)platform::apply_key_sddl(full_namespace->get(), *namespace_sddl);
    return std::move(deleted).take_error();
  }
  if (mode == 2) {
    notify();
    return done("节点已物理删除，已锁定父级防止复活并刷新 Explorer", backup->backup_path);
  }
  return done("节点已删除", backup->backup_path);
}

Result<ShellIconOperationResult> ShellIconChanges::unlock(const ShellIconTarget& given) const {
  auto target = validate_shell_icon_target(given);
  if (!target) return std::move(target).take_error();
  if (target->entry_kind == ShellEntryKind::navigation_pane) return err("导航窗格入口不支持防复活锁定");
  auto where = resolve_hive_and_view(*target);
  if (!where) return std::move(where).take_error();
  auto records = backups_.list(*target);
  if (!records) return std::move(records).take_error();
  if (records->empty()) return err("未找到该节点的 ACL 备份");
  const auto& record = records->back();
  if (auto problem = record_descriptor_problem(record)) return err(*problem);
  auto name_space = open_namespace_parent(where->root, where->view_flag, k_acl_access);
  if (!name_space) return std::move(name_space).take_error();
  if (record.namespace_acl_sddl) {
    if (auto applied = platform::apply_key_sddl(name_space->get(), *record.namespace_acl_sddl); !applied) {
      return std::move(applied).take_error();
    }
  } else {
    auto now = platform::read_key_sddl(name_space->get());
    if (!now) return std::move(now).take_error();
    if (has_anti_resurrection_lock(*now)) {
      if (auto lifted = remove_anti_resurrection_lock(name_space->get()); !lifted)
        return std::move(lifted).take_error();
    }
  }
  if (auto node = open_shell_icon_key(*target, where->root, k_acl_access | where->view_flag)) {
    if (record.acl_sddl) {
      if (auto applied = platform::apply_key_sddl(node->get(), *record.acl_sddl); !applied) {
        return std::move(applied).take_error();
      }
    }
  }
  return done("防复活权限已解除，当前节点内容未恢复", record.backup_path);
}

Result<ShellIconOperationResult> ShellIconChanges::restore(const ShellIconTarget& given) const {
  auto target = validate_shell_icon_target(given);
  if (!target) return std::move(target).take_error();
  if (target->entry_kind == ShellEntryKind::navigation_pane) return restore_pane_pin(*target);
  return restore_this_pc(*target);
}

Result<ShellIconOperationResult> ShellIconChanges::restore_pane_pin(const ShellIconTarget& target) const {
  auto where = resolve_hive_and_view(target);
  if (!where) return std::move(where).take_error();
  auto records = backups_.list(target);
  if (!records) return std::move(records).take_error();
  if (records->empty()) return err("未找到该导航窗格入口的注册表备份");
  const auto& record = records->back();
  auto key = open_shell_icon_key(target, where->root, KEY_READ | KEY_SET_VALUE | where->view_flag);
  if (!key) return std::move(key).take_error();
  if (!record.navigation_pin_value) return err("导航窗格备份缺少固定状态，无法恢复");
  if (auto written = key->write_dword(k_pin, *record.navigation_pin_value); !written) {
    return err("恢复导航窗格固定状态失败: " + written.error());
  }
  auto now = read_pin(*key);
  if (!now) return err("核验导航窗格固定状态失败: " + now.error());
  if (*now != *record.navigation_pin_value) return err("导航窗格固定状态恢复后核验不一致");
  notify();
  return done("导航窗格入口已恢复，已刷新 Explorer", record.backup_path);
}

Result<ShellIconOperationResult> ShellIconChanges::restore_this_pc(const ShellIconTarget& target) const {
  auto where = resolve_hive_and_view(target);
  if (!where) return std::move(where).take_error();
  const HKEY root = where->root;
  const REGSAM view = where->view_flag;
  auto records = backups_.list(target);
  if (!records) return std::move(records).take_error();
  if (records->empty()) return err("未找到该节点的注册表备份");
  const auto& record = records->back();
  // Everything read back from disk is checked before anything changes.
  if (auto problem = record_descriptor_problem(record)) return err(*problem);
  // Read once and held: what is imported is what was checked, whatever
  // becomes of the file's name or folder meanwhile.
  auto held = backups_.hold_own_backup(target, record);
  if (!held) return std::move(held).take_error();
  if (seams_.after_backup_held) seams_.after_backup_held();
  auto folder = backups_.folder_for(target);
  if (!folder) return std::move(folder).take_error();
  const fs::path own_file = canonical_backup_path(*folder, target);
  auto name_space = open_namespace_parent(root, view, k_acl_access);
  if (!name_space) return std::move(name_space).take_error();
  auto starting = platform::read_key_sddl(name_space->get());
  if (!starting) return std::move(starting).take_error();

  // A lock, standing now or saved with the access lists, would deny the
  // import itself: it is lifted first, and what was saved goes on only after
  // the import succeeded.
  bool changed = false;
  if (has_anti_resurrection_lock(*starting)) {
    if (auto lifted = remove_anti_resurrection_lock(name_space->get()); !lifted) return std::move(lifted).take_error();
    changed = true;
  }
  auto node_step = [&]() -> Result<void> {
    if (auto node = open_shell_icon_key(target, root, k_acl_access | view)) {
      auto now = platform::read_key_sddl(node->get());
      if (now && has_anti_resurrection_lock(*now)) {
        if (auto lifted = remove_anti_resurrection_lock(node->get()); !lifted) return lifted;
      }
    }
    return backups_.import_held(target, *held);
  }();
  if (!node_step) {
    if (changed) (void)platform::apply_key_sddl(name_space->get(), *starting);
    return std::move(node_step).take_error();
  }
  // The entry is back once the import succeeded: a saved access list that
  // does not go on again is told, never turned into a failure.
  std::vector<std::string> not_applied;
  if (record.acl_sddl) {
    auto node = open_shell_icon_key(target, root, k_acl_access | view);
    auto applied = node ? platform::apply_key_sddl(node->get(), *record.acl_sddl) : Result<void>(err(node.error()));
    if (!applied) not_applied.push_back(applied.error());
  }
  if (record.namespace_acl_sddl) {
    if (auto applied = platform::apply_key_sddl(name_space->get(), *record.namespace_acl_sddl); !applied) {
      not_applied.push_back(applied.error());
    }
  }
  const std::string backup_path = platform::to_utf8(own_file.native());
  if (!not_applied.empty()) {
    std::string why = join_failures(not_applied);
    g_log.warn("节点已恢复，重新应用备份的 ACL 失败: {} - {}", target.clsid, why);
    return done("注册表节点已恢复，但原始 ACL 未能重新应用: " + why, backup_path);
  }
  return done("注册表节点和原始 ACL 已恢复", backup_path);
}

}  // namespace marsolin::registry
