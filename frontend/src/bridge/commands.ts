// Every command the page sends: its name, the arguments it takes (keys as
// the back end reads them) and what it answers. `invoke` accepts only these
// names; COMMAND_ARGS lists the same arguments at run time, and a unit test
// holds it to the back end's own command table.
import type {
  AiCacheFileList, AiToolDeleteResult, AiToolScanResult, CleanupEntry, DeleteResult, DiskInfo, DriverDeleteResult,
  DriverRestoreResult, DriverScanResult, DuplicateGroup, EnhancedDeleteSummary, HealthScore, JunkScanResult,
  CustomFolder, MigratableApp, MigrationPlan, MigrationPrecheck, MigrationRecord, MigrationResult, RestoreMigrationResult,
  InstalledProgram, LargeFileEntry, LeftoverDeleteResult, LeftoverItem, LeftoverScanResult, LeftoverWhitelistEntry,
  LocalDrive, OptimizationRecord, ShredResult, SocialScanResult, StartupEntry, StartupRestoreResult, SystemInfo,
  WindowsAdToggle,
} from "./records";

type None = Record<never, never>;

export interface Commands {
  // Application core
  get_distribution_channel: { args: None; result: string };
  record_cleanup_action: { args: { entries: readonly CleanupEntry[]; maxLogFiles?: number }; result: unknown };
  // Safe deletion
  delete_files: { args: { request: { paths: readonly string[] } }; result: DeleteResult };
  enhanced_delete_files: { args: { paths: readonly string[] }; result: EnhancedDeleteSummary };
  shred_paths: { args: { paths: readonly string[] }; result: ShredResult[] };
  pick_shred_targets: { args: { kind: string }; result: string[] };
  // Volume index, large files and duplicates
  cancel_large_file_scan: { args: None; result: unknown };
  scan_large_files: { args: { topN?: number; driveLetter?: string }; result: LargeFileEntry[] };
  scan_duplicate_files: { args: { driveLetter?: string }; result: DuplicateGroup[] };
  // Junk scanning
  scan_junk_files: { args: { request?: { categories?: readonly string[] } }; result: JunkScanResult };
  // Chat-app caches
  scan_social_cache: { args: None; result: SocialScanResult };
  // Disk information
  get_disk_info: { args: None; result: DiskInfo };
  get_health_score: { args: None; result: HealthScore };
  get_local_drives: { args: None; result: LocalDrive[] };
  // System
  check_admin_privilege: { args: None; result: boolean };
  relaunch_as_admin: { args: None; result: boolean };
  get_system_info: { args: None; result: SystemInfo };
  open_disk_cleanup: { args: None; result: null };
  open_in_folder: { args: { path: string }; result: null };
  open_recycle_bin: { args: None; result: null };
  // Windows advertising
  scan_windows_ad_toggles: { args: None; result: WindowsAdToggle[] };
  set_windows_ad_toggle: { args: { id: string; disableAd: boolean }; result: null };
  disable_all_windows_ad_toggles: { args: None; result: number };
  // Old drivers
  scan_old_drivers: { args: None; result: DriverScanResult };
  delete_old_drivers: { args: { publishedNames: readonly string[] }; result: DriverDeleteResult };
  restore_all_driver_backups: { args: None; result: DriverRestoreResult };
  open_driver_backup_dir: { args: None; result: null };
  // AI-tool caches
  scan_ai_tool_caches: { args: None; result: AiToolScanResult };
  list_ai_cache_files: { args: { path: string }; result: AiCacheFileList };
  delete_ai_tool_caches: { args: { paths: readonly string[] }; result: AiToolDeleteResult };
  // Pickers
  pick_folder_dialog: { args: None; result: string | null };
  // Folder migration
  scan_installed_apps_cmd: { args: None; result: MigratableApp[] };
  migrate_directory: { args: { source: string; target: string; kind?: string }; result: MigrationResult };
  restore_migration: { args: { id: string }; result: RestoreMigrationResult };
  list_migration_records: { args: None; result: MigrationRecord[] };
  forget_migration_record: { args: { id: string }; result: null };
  check_migration_source: { args: { source: string }; result: MigrationPrecheck };
  end_blocking_processes: { args: { names: readonly string[] }; result: number };
  plan_migration: { args: None; result: MigrationPlan };
  list_custom_folders: { args: None; result: CustomFolder[] };
  add_custom_folder: { args: { path: string }; result: null };
  remove_custom_folder: { args: { id: string }; result: null };
  // Installed programs and leftovers
  scan_unused_apps: { args: None; result: InstalledProgram[] };
  run_uninstall: { args: { appId: string }; result: string };
  is_app_removed: { args: { appId: string }; result: boolean };
  remove_stale_entry: { args: { appId: string }; result: unknown };
  scan_leftovers_for_app: { args: { appName: string; installLocation: string }; result: LeftoverItem[] };
  recycle_leftover_folders: { args: { paths: readonly string[] }; result: LeftoverDeleteResult };
  delete_leftover_folders: { args: { paths: readonly string[] }; result: LeftoverDeleteResult };
  scan_uninstall_leftovers: { args: { deepScan?: boolean }; result: LeftoverScanResult };
  list_leftover_whitelist: { args: None; result: LeftoverWhitelistEntry[] };
  add_leftover_whitelist_entry: { args: { path: string }; result: LeftoverWhitelistEntry };
  remove_leftover_whitelist_entry: { args: { path: string }; result: unknown };
  // Startup entries
  scan_startup_entries: { args: None; result: StartupEntry[] };
  list_optimization_records: { args: None; result: OptimizationRecord[] };
  disable_startup_entry: { args: { location: string; name: string; kind: string }; result: null };
  restore_startup_entry: { args: { recordId: string }; result: StartupRestoreResult };
  forget_optimization_record: { args: { recordId: string }; result: null };
  open_task_manager_startup: { args: None; result: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandResult<K extends CommandName> = Commands[K]["result"];

/** Arguments of a command whose every argument may be left out. */
type OptionalArgs<K extends CommandName> = Partial<CommandArgs<K>> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];
export type InvokeArgs<K extends CommandName> = OptionalArgs<K>;

type ArgList<A> = { [P in keyof Required<A>]: { name: P; required: undefined extends A[P] ? false : true } }[keyof Required<A>][];

const arg = <N extends string>(name: N) => ({ name, required: true as const });
const opt = <N extends string>(name: N) => ({ name, required: false as const });

/** The arguments of each command, in the back end's order. */
export const COMMAND_ARGS: { [K in CommandName]: ArgList<CommandArgs<K>> } = {
  get_distribution_channel: [],
  record_cleanup_action: [arg("entries"), opt("maxLogFiles")],
  delete_files: [arg("request")],
  enhanced_delete_files: [arg("paths")],
  shred_paths: [arg("paths")],
  pick_shred_targets: [arg("kind")],
  cancel_large_file_scan: [],
  scan_large_files: [opt("topN"), opt("driveLetter")],
  scan_duplicate_files: [opt("driveLetter")],
  scan_junk_files: [opt("request")],
  scan_social_cache: [],
  get_disk_info: [],
  get_health_score: [],
  get_local_drives: [],
  check_admin_privilege: [],
  relaunch_as_admin: [],
  get_system_info: [],
  open_disk_cleanup: [],
  open_in_folder: [arg("path")],
  open_recycle_bin: [],
  scan_windows_ad_toggles: [],
  set_windows_ad_toggle: [arg("id"), arg("disableAd")],
  disable_all_windows_ad_toggles: [],
  scan_old_drivers: [],
  delete_old_drivers: [arg("publishedNames")],
  restore_all_driver_backups: [],
  open_driver_backup_dir: [],
  scan_ai_tool_caches: [],
  list_ai_cache_files: [arg("path")],
  delete_ai_tool_caches: [arg("paths")],
  pick_folder_dialog: [],
  scan_installed_apps_cmd: [],
  migrate_directory: [arg("source"), arg("target"), opt("kind")],
  restore_migration: [arg("id")],
  list_migration_records: [],
  forget_migration_record: [arg("id")],
  check_migration_source: [arg("source")],
  end_blocking_processes: [arg("names")],
  plan_migration: [],
  list_custom_folders: [],
  add_custom_folder: [arg("path")],
  remove_custom_folder: [arg("id")],
  scan_unused_apps: [],
  run_uninstall: [arg("appId")],
  is_app_removed: [arg("appId")],
  remove_stale_entry: [arg("appId")],
  scan_leftovers_for_app: [arg("appName"), arg("installLocation")],
  recycle_leftover_folders: [arg("paths")],
  delete_leftover_folders: [arg("paths")],
  scan_uninstall_leftovers: [opt("deepScan")],
  list_leftover_whitelist: [],
  add_leftover_whitelist_entry: [arg("path")],
  remove_leftover_whitelist_entry: [arg("path")],
  scan_startup_entries: [],
  list_optimization_records: [],
  disable_startup_entry: [arg("location"), arg("name"), arg("kind")],
  restore_startup_entry: [arg("recordId")],
  forget_optimization_record: [arg("recordId")],
  open_task_manager_startup: [],
};
