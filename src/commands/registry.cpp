#include "commands/registry.h"

#include <algorithm>
#include <filesystem>

#include "commands/tool_access.h"
#include "core/log.h"
#include "core/tasks.h"
#include "platform/explorer.h"
#include "platform/files.h"
#include "platform/own_folders.h"
#include "platform/text.h"
#include "scanner/registry/residue_backup.h"
#include "scanner/registry/residue_scan.h"
#include "scanner/registry/shell_workers.h"

namespace marsolin::commands {
namespace {

const diag::Logger g_log("varnwick_lib::commands::registry");

// The residue backups' folder under the user's Documents. Elevated, it is
// held as the data directory is (made and opened from the volume root, no
// link on the way, kept open): the backup is written relative to that
// handle, never by a path a link could lead elsewhere. Held anew at each
// use, so a refusal once is not a refusal for good.
Result<std::filesystem::path> residue_backup_folder(ipc::AppHandle& app) {
  auto folder = registry::registry_backup_dir(app.services().documents_folder);
  if (app.services().system().is_elevated()) {
    if (auto held = platform::hold_own_folder(folder); !held) return std::move(held).take_error();
  }
  return folder;
}

Result<void> open_folder(ipc::AppHandle& app, const Result<std::filesystem::path>& place) {
  if (!place) return err("创建备份目录失败: " + place.error());
  const auto& folder = *place;
  if (auto made = platform::make_dirs(folder); !made) return err("创建备份目录失败: " + made.error());
  if (auto started = platform::start_explorer({folder.wstring()}, app.services().system()); !started) {
    return err("打开目录失败: " + started.error());
  }
  return ok();
}

std::filesystem::path context_menu_backup_dir(ipc::AppHandle& app) {
  return app.services().data_directory().current() / L"reg_backups";
}

}  // namespace

Result<registry::RegistryScanResult> scan_registry_redundancy(ipc::AppHandle&) {
  g_log.info("开始扫描注册表冗余...");
  auto result = tasks::run_blocking("扫描任务失败: ", [] {
    registry::RegistryScanner scanner(registry::process_environment());
    return registry::scan_hkcr_applications(scanner);
  });
  if (result) g_log.info("注册表扫描完成: 发现 {} 个冗余条目", result->total_count);
  return result;
}

Result<registry::RegistryDeleteResult> delete_registry_entries(ipc::AppHandle& app,
                                                               std::vector<registry::RegistryEntry> entries) {
  g_log.info("开始删除 {} 个注册表条目...", entries.size());
  // Only what the scan would list now: the page's entries are input.
  registry::RegistryDeleteResult refused;
  // Per entry: the hives whose own copy is residue, the only ones deleted.
  std::vector<std::vector<registry::ClassesHive>> residue;
  {
    registry::RegistryScanner scanner(registry::process_environment());
    std::vector<registry::RegistryEntry> listed;
    for (auto& entry : entries) {
      auto found = registry::residue_hives(scanner, entry);
      if (found.refusal) {
        g_log.warn("{}", *found.refusal);
        refused.failed_entries.push_back(entry.path);
        refused.errors.push_back(*found.refusal);
      } else {
        listed.push_back(std::move(entry));
        residue.push_back(std::move(found.hives));
      }
    }
    entries = std::move(listed);
  }
  if (entries.empty()) return refused;
  auto folder = residue_backup_folder(app);
  if (!folder) return err("创建备份失败: " + folder.error());
  auto backup = registry::backup_registry_keys(entries, *folder, registry::BackupContext{});
  if (!backup) return err("创建备份失败: " + backup.error());
  g_log.info("注册表备份已保存到: {}", platform::to_utf8(backup->file.wstring()));
  backup->kept.resize(backup->exported.size());
  for (std::size_t i = 0; i < entries.size() && i < backup->exported.size(); ++i) {
    auto& hives = backup->exported[i];
    std::erase_if(hives, [&](registry::ClassesHive h) {
      if (std::find(residue[i].begin(), residue[i].end(), h) != residue[i].end()) return false;
      backup->kept[i].push_back(h);
      return true;
    });
  }
  auto result = tasks::run_blocking(
      "删除任务失败: ", [&entries, &backup] { return registry::delete_registry_entry_list(entries, *backup); });
  if (result) {
    for (std::size_t i = 0; i < refused.failed_entries.size(); ++i) {
      result->failed_entries.push_back(refused.failed_entries[i]);
      result->errors.push_back(refused.errors[i]);
    }
  }
  if (result) g_log.info("注册表删除完成: 成功 {}, 失败 {}", result->deleted_count, result->failed_entries.size());
  return result;
}

Result<void> open_registry_backup_dir(ipc::AppHandle& app) { return open_folder(app, residue_backup_folder(app)); }

Result<registry::ContextMenuScanResult> scan_context_menu(ipc::AppHandle& app) {
  g_log.info("开始扫描右键菜单注册表条目");
  auto workers = app.services().shell_cleanup();
  auto result = tasks::run_blocking("扫描任务执行失败: ", [workers] { return workers->scan_context_menu_entries(); });
  if (result) {
    g_log.info("右键菜单扫描完成: {} 条目，其中 {} 个无效，耗时 {}ms", result->entries.size(), result->invalid_count,
               result->scan_duration_ms);
  }
  return result;
}

Result<registry::ContextMenuDeleteResult> delete_context_menu_entries(
    ipc::AppHandle& app, std::vector<registry::ContextMenuDeleteRequest> entries) {
  g_log.info("开始删除 {} 个右键菜单条目", entries.size());
  auto workers = app.services().shell_cleanup();
  registry::ContextMenuBackupPlaces places{context_menu_backup_dir(app), std::nullopt, false};
  if (app.services().system().is_elevated()) {
    places.machine_folder = app.services().home()->subfolder(L"reg_backups");
    places.user_keys_in_folder = elevated_in_users_hive(app);
  }
  auto result = tasks::run_blocking("删除任务执行失败: ", [workers, places, requests = std::move(entries)] {
    return workers->delete_context_menu_entry(requests, places);
  });
  if (result) g_log.info("右键菜单清理完成: 成功 {} 个，失败 {} 个", result->deleted_count, result->failed_count);
  return result;
}

Result<void> open_context_menu_backup_dir(ipc::AppHandle& app) {
  return open_folder(app, Result<std::filesystem::path>(context_menu_backup_dir(app)));
}

}  // namespace marsolin::commands
