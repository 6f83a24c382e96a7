// Every command the page can send: name, mode, arguments in the order they
// are taken, and the body that answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/ai_models.h"
#include "commands/ai_tools.h"
#include "commands/app_migration.h"
#include "commands/arg_records.h"
#include "commands/data.h"
#include "commands/delete.h"
#include "commands/dialogs.h"
#include "commands/drivers.h"
#include "commands/disk.h"
#include "commands/disk_growth.h"
#include "commands/disk_health.h"
#include "commands/duplicates.h"
#include "commands/extended_cache.h"
#include "commands/format.h"
#include "commands/hotspot.h"
#include "commands/leftovers.h"
#include "commands/migration.h"
#include "commands/junk_scan.h"
#include "commands/logger_cmd.h"
#include "commands/registry.h"
#include "commands/shell_icons.h"
#include "commands/scan.h"
#include "commands/shred.h"
#include "commands/social.h"
#include "commands/startup_toggle.h"
#include "commands/system.h"
#include "commands/tools.h"
#include "commands/unused_apps.h"
#include "commands/volume_cache.h"
#include "commands/windows_ads.h"
#include "ipc/dispatcher.h"

namespace marsolin::ipc {
namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using text = std::string;
using texts = std::vector<std::string>;

std::vector<CommandEntry> all_commands() {
  return {
      // ---- Application core --------------------------------------------
      sync_command("format_size", commands::format_size, arg<u64>("bytes")),
      sync_command("get_distribution_channel", commands::get_distribution_channel),
      sync_command("get_data_directory", commands::get_data_directory),
      sync_command("set_data_directory", commands::set_data_directory, arg<text>("path")),
      async_command("pick_folder_dialog", commands::pick_folder_dialog),
      sync_command("list_clearable_data_items", commands::list_clearable_data_items),
      sync_command("clear_local_data", commands::clear_local_data),
      sync_command("clear_selected_local_data", commands::clear_selected_local_data, arg<texts>("itemIds")),
      sync_command("get_storage_location_info", commands::get_storage_location_info),
      sync_command("get_storage_write_diagnostic", commands::get_storage_write_diagnostic),
      sync_command("migrate_legacy_portable_data", commands::migrate_legacy_portable_data),
      async_command("record_cleanup_action", commands::record_cleanup_action,
                    arg<std::vector<CleanupLogEntryInput>>("entries"), opt<u64>("maxLogFiles")),
      async_command("get_cleanup_history", commands::get_cleanup_history),
      async_command("open_logs_folder", commands::open_logs_folder),

      // ---- Safe deletion ------------------------------------------------
      async_command("delete_files", commands::delete_files, arg<DeleteRequest>("request")),
      async_command("delete_leftovers_permanent", commands::delete_leftovers_permanent, arg<texts>("paths"),
                    opt<bool>("allowExecutables")),
      async_command("check_leftover_safety", commands::check_leftover_safety, arg<text>("path")),
      async_command("enhanced_delete_files", commands::enhanced_delete_files, arg<texts>("paths")),
      async_command("delete_deep_junk_files", commands::delete_deep_junk_files, arg<texts>("paths"),
                    opt<text>("scanId"), opt<texts>("categoryNames"), opt<texts>("excludedPaths")),
      async_command("get_physical_size", commands::get_physical_size, arg<u64>("logicalSize")),
      async_command("check_admin_for_path", commands::check_admin_for_path, arg<text>("path")),
      async_command("shred_paths", commands::shred_paths, arg<texts>("paths")),
      async_command("pick_shred_targets", commands::pick_shred_targets, arg<text>("kind")),

      // ---- Volume index and large files ---------------------------------
      sync_command("cancel_hotspot_scan", commands::cancel_hotspot_scan),
      sync_command("cancel_large_file_scan", commands::cancel_large_file_scan),
      async_command("cleanup_directory_contents", commands::cleanup_directory_contents, arg<text>("path")),
      async_command("scan_duplicate_files", commands::scan_duplicate_files, opt<text>("driveLetter")),
      async_command("scan_hotspot", commands::scan_hotspot, opt<u64>("topN"), opt<bool>("fullScan"),
                    opt<u64>("maxDepth"), opt<u64>("sizeThresholdMb"), opt<bool>("ignoreSystemDirs"),
                    opt<text>("driveLetter")),
      async_command("scan_large_files", commands::scan_large_files, opt<u64>("topN"), opt<text>("driveLetter")),
      async_command("scan_path_direct", commands::scan_path_direct, arg<text>("path")),

      // ---- Junk scanning ------------------------------------------------
      sync_command("cancel_deep_junk_scan", commands::cancel_deep_junk_scan),
      sync_command("get_categories", commands::get_categories),
      sync_command("get_deep_junk_category_page", commands::get_deep_junk_category_page, arg<text>("scanId"),
                   arg<text>("categoryName"), arg<u64>("offset"), opt<u64>("limit")),
      async_command("scan_category", commands::scan_category, arg<text>("categoryName")),
      async_command("scan_deep_junk_files", commands::scan_deep_junk_files, opt<u32>("maxDepth")),
      async_command("scan_junk_files", commands::scan_junk_files, opt<ScanRequest>("request")),

      // ---- Disk growth and health ---------------------------------------
      sync_command("cancel_disk_growth_scan", commands::cancel_disk_growth_scan),
      async_command("get_disk_growth_directory_details", commands::get_disk_growth_directory_details, arg<text>("path"),
                    opt<u64>("offset"), opt<u64>("limit"), opt<text>("driveLetter")),
      async_command("get_disk_growth_export_tree", commands::get_disk_growth_export_tree, arg<texts>("paths"),
                    opt<u64>("maxDepth"), opt<text>("driveLetter")),
      async_command("get_disk_growth_file_details", commands::get_disk_growth_file_details, arg<text>("path"),
                    opt<u64>("offset"), opt<u64>("limit"), opt<text>("driveLetter")),
      async_command("get_disk_health", commands::get_disk_health),
      sync_command("get_disk_info", commands::get_disk_info),
      sync_command("get_health_score", commands::get_health_score),
      sync_command("get_local_drives", commands::get_local_drives),
      async_command("save_disk_growth_html", commands::save_disk_growth_html, arg<text>("content"),
                    arg<text>("defaultFileName"), arg<text>("dialogTitle")),
      async_command("scan_disk_growth", commands::scan_disk_growth, opt<u64>("maxChangeEntries"),
                    opt<text>("driveLetter")),

      // ---- Installed programs and leftovers -----------------------------
      async_command("add_leftover_whitelist_entry", commands::add_leftover_whitelist_entry, arg<text>("path")),
      async_command("delete_leftover_folders", commands::delete_leftover_folders, arg<texts>("paths")),
      sync_command("is_app_removed", commands::is_app_removed, arg<text>("appId")),
      async_command("list_leftover_whitelist", commands::list_leftover_whitelist),
      async_command("recycle_leftover_folders", commands::recycle_leftover_folders, arg<texts>("paths")),
      async_command("remove_leftover_whitelist_entry", commands::remove_leftover_whitelist_entry, arg<text>("path")),
      sync_command("remove_stale_entry", commands::remove_stale_entry, arg<text>("appId")),
      async_command("run_uninstall", commands::run_uninstall, arg<text>("appId")),
      async_command("scan_installed_apps_cmd", commands::scan_installed_apps_cmd),
      async_command("scan_leftovers_for_app", commands::scan_leftovers_for_app, arg<text>("appName"),
                    arg<text>("installLocation")),
      async_command("scan_uninstall_leftovers", commands::scan_uninstall_leftovers, opt<bool>("deepScan")),
      async_command("scan_unused_apps", commands::scan_unused_apps),

      // ---- Chat-app caches ----------------------------------------------
      async_command("scan_social_cache", commands::scan_social_cache),

      // ---- AI tools and models ------------------------------------------
      async_command("delete_ai_model", commands::delete_ai_model, arg<text>("path")),
      async_command("delete_ai_tool_caches", commands::delete_ai_tool_caches, arg<texts>("paths")),
      async_command("list_ai_cache_files", commands::list_ai_cache_files, arg<text>("path")),
      async_command("scan_ai_model_assets", commands::scan_ai_model_assets, opt<bool>("enableDeepDiscovery")),
      async_command("scan_ai_tool_caches", commands::scan_ai_tool_caches),

      // ---- System slimming ----------------------------------------------
      sync_command("check_admin_privilege", commands::check_admin_privilege),
      async_command("cleanup_winsxs", commands::cleanup_winsxs),
      async_command("cleanup_winsxs_resetbase", commands::cleanup_winsxs_resetbase),
      async_command("delete_old_drivers", commands::delete_old_drivers, arg<texts>("publishedNames")),
      sync_command("disable_all_windows_ad_toggles", commands::disable_all_windows_ad_toggles),
      async_command("disable_hibernation", commands::disable_hibernation),
      async_command("enable_hibernation", commands::enable_hibernation),
      async_command("get_system_info", commands::get_system_info),
      async_command("get_system_slim_status", commands::get_system_slim_status, opt<bool>("forceRefresh")),
      sync_command("kill_ad_process", commands::kill_ad_process, arg<u32>("pid")),
      sync_command("list_volume_cache_handlers", commands::list_volume_cache_handlers),
      sync_command("open_disk_cleanup", commands::open_disk_cleanup),
      sync_command("open_driver_backup_dir", commands::open_driver_backup_dir),
      sync_command("open_file", commands::open_file, arg<text>("path")),
      sync_command("open_in_folder", commands::open_in_folder, arg<text>("path")),
      sync_command("open_recycle_bin", commands::open_recycle_bin),
      sync_command("open_startup_manager", commands::open_startup_manager),
      sync_command("open_storage_settings", commands::open_storage_settings),
      sync_command("open_virtual_memory_settings", commands::open_virtual_memory_settings),
      async_command("rebuild_search_index", commands::rebuild_search_index),
      sync_command("relaunch_as_admin", commands::relaunch_as_admin),
      async_command("restore_all_driver_backups", commands::restore_all_driver_backups),
      sync_command("run_volume_cache_cleanup", commands::run_volume_cache_cleanup, arg<bool>("includeCaution"),
                   arg<text>("driveLetter")),
      sync_command("scan_ad_processes_cmd", commands::scan_ad_processes_cmd),
      sync_command("scan_extended_cache", commands::scan_extended_cache),
      async_command("scan_old_drivers", commands::scan_old_drivers),
      sync_command("scan_windows_ad_toggles", commands::scan_windows_ad_toggles),
      sync_command("set_windows_ad_toggle", commands::set_windows_ad_toggle, arg<text>("id"), arg<bool>("disableAd")),

      // ---- Registry and shell cleanup -----------------------------------
      async_command("delete_context_menu_entries", commands::delete_context_menu_entries,
                    arg<std::vector<ContextMenuDeleteRequest>>("entries")),
      async_command("delete_registry_entries", commands::delete_registry_entries,
                    arg<std::vector<RegistryEntry>>("entries")),
      sync_command("disable_startup_entry", commands::disable_startup_entry, arg<text>("location"), arg<text>("name"),
                   arg<text>("kind")),
      sync_command("forget_optimization_record", commands::forget_optimization_record, arg<text>("recordId")),
      sync_command("list_optimization_records", commands::list_optimization_records),
      async_command("open_context_menu_backup_dir", commands::open_context_menu_backup_dir),
      async_command("open_registry_backup_dir", commands::open_registry_backup_dir),
      sync_command("open_shell_icon_backup_dir", commands::open_shell_icon_backup_dir),
      sync_command("open_shell_icon_log", commands::open_shell_icon_log),
      sync_command("open_shell_icon_registry", commands::open_shell_icon_registry, arg<ShellIconTarget>("target")),
      sync_command("open_task_manager_startup", commands::open_task_manager_startup),
      async_command("remove_shell_icon", commands::remove_shell_icon, arg<ShellIconTarget>("target"), arg<u8>("mode")),
      sync_command("restart_explorer", commands::restart_explorer),
      async_command("restore_shell_icon", commands::restore_shell_icon, arg<ShellIconTarget>("target")),
      sync_command("restore_startup_entry", commands::restore_startup_entry, arg<text>("recordId")),
      async_command("scan_context_menu", commands::scan_context_menu),
      async_command("scan_registry_redundancy", commands::scan_registry_redundancy),
      async_command("scan_shell_icons", commands::scan_shell_icons),
      sync_command("scan_shell_menu_items", commands::scan_shell_menu_items),
      sync_command("scan_startup_entries", commands::scan_startup_entries),
      sync_command("toggle_shell_menu_item", commands::toggle_shell_menu_item, arg<text>("location"),
                   arg<bool>("enabled")),
      async_command("unlock_shell_icon", commands::unlock_shell_icon, arg<ShellIconTarget>("target")),

      // ---- Folder migration ---------------------------------------------
      sync_command("add_custom_folder", commands::add_custom_folder, arg<text>("path")),
      sync_command("check_migration_source", commands::check_migration_source, arg<text>("source")),
      sync_command("end_blocking_processes", commands::end_blocking_processes, arg<texts>("names")),
      sync_command("forget_migration_record", commands::forget_migration_record, arg<text>("id")),
      sync_command("list_custom_folders", commands::list_custom_folders),
      sync_command("list_migration_records", commands::list_migration_records),
      async_command("migrate_directory", commands::migrate_directory, arg<text>("source"), arg<text>("target"),
                    opt<text>("kind")),
      async_command("plan_migration", commands::plan_migration),
      sync_command("remove_custom_folder", commands::remove_custom_folder, arg<text>("id")),
      async_command("restore_migration", commands::restore_migration, arg<text>("id")),
  };
}

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table(all_commands());
  return table;
}

}  // namespace marsolin::ipc
