// The records the back end's commands answer with, as the page reads them.
// Keys are the back end's own (snake_case); fields the page never reads may
// be left out.

export type DeleteFailureReason =
  | "NotFound" | "PermissionDenied" | "FileLocked" | "SystemProtected" | "OutOfScope" | "MarkedForReboot"
  | { Other: string }
  | string
  | null
  | undefined;

export interface LocalDrive {
  drive_letter: string;
  root_path: string;
  volume_name: string;
  file_system: string;
  total_space: number;
  used_space: number;
  free_space: number;
  usage_percent: number;
  is_system: boolean;
  is_ntfs: boolean;
}

export interface DiskInfo {
  total_space: number;
  used_space: number;
  free_space: number;
  usage_percent: number;
  drive_letter: string;
}

export interface HealthScore {
  score: number;
  disk_score: number;
  hibernation_score: number;
  junk_score: number;
  disk_free_percent: number;
  has_hibernation: boolean;
  hibernation_size: number;
  junk_size: number;
}

export interface SystemInfo {
  os_name: string;
  os_version: string;
  os_arch: string;
  computer_name: string;
  user_name: string;
  cpu_info: string;
  cpu_cores: number;
  total_memory: number;
  available_memory: number;
  uptime_seconds: number;
}

export interface JunkFile {
  path: string;
  name: string;
  size: number;
  original_path: string | null;
  modified_time: number;
  is_dir: boolean;
  category: string;
}

export interface CategoryResult {
  category: string;
  display_name: string;
  description: string;
  risk_level: number;
  system_managed: boolean;
  files: JunkFile[];
  total_size: number;
  file_count: number;
  has_more: boolean;
}

export interface JunkScanResult {
  categories: CategoryResult[];
  total_size: number;
  total_file_count: number;
  scan_duration_ms: number;
  scan_timestamp: number;
}

export interface FileDeleteResult {
  path: string;
  success: boolean;
  logical_size: number;
  physical_size: number;
  failure_reason: DeleteFailureReason;
  marked_for_reboot: boolean;
}

export interface EnhancedDeleteSummary {
  success_count: number;
  failed_count: number;
  reboot_pending_count: number;
  freed_physical_size: number;
  freed_logical_size: number;
  skipped_size: number;
  file_results: FileDeleteResult[];
  needs_reboot: boolean;
  summary_message: string;
  warning: string | null;
}

export interface LargeFileEntry {
  path: string;
  size: number;
  modified: number;
  risk_level: number;
  source_label: string;
}

export interface DuplicateFile {
  path: string;
  modified: number;
  size: number;
}

export interface DuplicateGroup {
  hash: string;
  size: number;
  /** Oldest first: the first file is the one that is kept. */
  files: DuplicateFile[];
}

export interface ShredResult {
  path: string;
  success: boolean;
  error: string;
  deferred: boolean;
}

export interface FailedFile {
  path: string;
  reason: string;
}

export interface DeleteResult {
  success_count: number;
  failed_count: number;
  reboot_pending_count?: number;
  freed_size: number;
  failed_files: FailedFile[];
}

/** One entry of record_cleanup_action. */
export interface CleanupEntry {
  category: string;
  path: string;
  size: number;
  success: boolean;
  error_message?: string;
}

export type SocialRisk = "critical" | "medium" | "low" | "none";

export interface SocialFile {
  path: string;
  size: number;
  app_name: string;
  category: string;
  risk_level: SocialRisk;
  deletable: boolean;
}

export interface SocialCategory {
  id: string;
  name: string;
  description: string;
  file_count: number;
  total_size: number;
  deletable_count: number;
  deletable_size: number;
  files: SocialFile[];
}

export interface StageDuration {
  stage: string;
  duration_ms: number;
}

export interface SlowPath {
  path: string;
  app_name: string;
  duration_ms: number;
  file_count: number;
  directory_count: number;
}

export interface SocialScanResult {
  categories: SocialCategory[];
  total_files: number;
  total_size: number;
  deletable_files: number;
  deletable_size: number;
  detected_apps: string[];
  phase_durations: StageDuration[];
  slow_paths: SlowPath[];
}

/** One advertising setting of Windows, as scan_windows_ad_toggles reports it. */
export interface WindowsAdToggle {
  id: string;
  name: string;
  description: string;
  adDisabled: boolean;
  value_missing: boolean;
}

/** How a driver package was classified: only "old_confirmed" ones may be removed. */
export type DriverPackageStatus = "old_confirmed" | "in_use" | "unknown" | "recommended" | "no_newer_version";

/** One package of the driver store, as scan_old_drivers reports it. */
export interface DriverPackage {
  published_name: string;
  original_name: string;
  provider_name: string;
  class_name: string;
  driver_version: string;
  family_id: string;
  signer_name: string;
  driver_store_path: string;
  device_count: number;
  active_device_count: number;
  installed_device_count: number;
  outranked_device_count: number;
  file_count: number;
  total_size: number;
  status: DriverPackageStatus;
  actionable: boolean;
  reason: string;
}

export interface DriverScanResult {
  is_admin: boolean;
  packages: DriverPackage[];
  total_count: number;
  candidate_count: number;
  high_confidence_count: number;
  device_match_data_available: boolean;
}

export interface DriverDeleteDetail {
  published_name: string;
  success: boolean;
  verified_removed: boolean;
  error_message: string | null;
}

export interface DriverDeleteResult {
  backup_directory: string;
  success_count: number;
  failed_count: number;
  needs_reboot: boolean;
  details: DriverDeleteDetail[];
}

export interface DriverRestoreResult {
  backup_directory: string;
  success: boolean;
  needs_reboot: boolean;
  message: string;
}

// AI-tool caches ---------------------------------------------------------------

export interface AiToolCacheEntry {
  name: string;
  path: string;
  size: number;
  fileCount: number;
}

export interface AiToolGroup {
  toolId: string;
  toolName: string;
  totalSize: number;
  fileCount: number;
  entries: AiToolCacheEntry[];
}

export interface AiToolScanResult {
  groups: AiToolGroup[];
  totalSize: number;
  totalFiles: number;
}

export interface AiCacheFile {
  path: string;
  size: number;
}

export interface AiCacheFileList {
  files: AiCacheFile[];
  truncated: boolean;
}

export interface AiToolDeleteResult {
  deleted: number;
  failed: { path: string; reason: string }[];
}

// ---- Folder migration ------------------------------------------------------

export interface MigrationRecord {
  id: string;
  kind: string;
  name: string;
  source: string;
  target: string;
  size: number;
  migrated_at: number;
  status: "ok" | "broken" | string;
  /** Present while a move or restore of it did not end. */
  phase?: "moving" | "removing source" | "linking" | "restoring" | string;
  /** With a phase: whether the recovery trusts its journal and so acts on it. */
  trusted?: boolean;
  /** With a phase, when not trusted: why not, in the recovery's words. */
  untrusted_reason?: string;
}

/** The start-up recovery's word on one record left in a phase. */
export interface MigrationRecoveryEvent {
  id: string;
  source: string;
  target: string;
  state: "working" | "ended";
  settled: boolean;
  text: string;
}

export interface MigrationResult {
  moved_bytes: number;
  target: string;
  junction_created: boolean;
}

export interface RestoreMigrationResult {
  restored_bytes: number;
  cleanup_warning: string | null;
}

export interface MigratableApp {
  name: string;
  location: string;
  size: number;
  publisher: string;
  movable: boolean;
  blocked_reason: string | null;
}

export interface MigrationCandidate {
  name: string;
  source: string;
  size: number;
  can_migrate: boolean;
  blocked_reason: string | null;
  blocking_processes: string[];
  target: string;
}

export interface MigrationPlan {
  candidates: MigrationCandidate[];
  target_drive: string | null;
  target_free: number;
}

export interface MigrationPrecheck {
  ready: boolean;
  blocking_processes: string[];
  reason: string | null;
}

export interface CustomFolder {
  id: string;
  name: string;
  path: string;
}

/** One program of the uninstall keys (scan_unused_apps). */
export interface InstalledProgram {
  id: string;
  name: string;
  publisher: string;
  install_location: string;
  estimated_size: number;
  uninstall_string: string;
  protected: boolean;
  stale: boolean;
  /** "app", "game", "runtime", "driver" or "system". */
  category: string;
}

/** One folder (or file) a removed program left behind. */
export interface LeftoverItem {
  path: string;
  size: number;
  app_name: string;
  /** "LocalAppData", "RoamingAppData", "LocalLowAppData", "ProgramData" or "VirtualDiskFile". */
  source: string;
  last_modified: number;
  file_count: number;
  is_emulator: boolean;
  is_virtual_disk: boolean;
  leftover_type: string;
  confidence: number;
  detection_category: string;
  reasons: string[];
  owner: string | null;
  owner_kind: "installed" | "portable" | null;
}

export interface LeftoverScanResult {
  leftovers: LeftoverItem[];
  total_size: number;
  scan_duration_ms: number;
  scanned_directories: number;
  below_threshold: number;
  highest_confidence: number;
  confidence_threshold: number;
}

/** The answer of delete_leftover_folders and recycle_leftover_folders; errors align with failed_paths. */
export interface LeftoverDeleteResult {
  deleted_count: number;
  deleted_size: number;
  failed_paths: string[];
  errors: string[];
  skipped_executables: string[];
}

export interface LeftoverWhitelistEntry {
  path: string;
  addedAt: string;
}

/** One entry of scan_startup_entries: something that starts with Windows. */
export interface StartupEntry {
  name: string;
  command: string;
  location: string;
  source: "userRegistry" | "machineRegistry" | "userFolder" | "machineFolder";
  kind: "app" | "service" | "task";
  advice: "remove" | "keep" | "unknown";
  description: string;
}

/** A turned-off startup entry and what restoring it puts back. */
/** A restore's answer: the entry is back; the record stays listed when this is set. */
export interface StartupRestoreResult {
  record_warning: string | null;
}

export interface OptimizationRecord {
  id: string;
  name: string;
  kind: string;
  location: string;
  original_state: string;
  timestamp: number;
}
