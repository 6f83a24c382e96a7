#pragma once
// Command bodies of the folder move, its restore, the migration records, the
// pre-move checks, the plan and the custom folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ipc/app_handle.h"
#include "platform/file_lock.h"

namespace marsolin::commands {

// The lock a folder move or restore holds on its data directory, the one the
// engine takes: while it is held here no move or restore runs there, in this
// copy of the program or another, and none starts. None while one runs.
std::optional<platform::FileLock> hold_folder_moves(const std::filesystem::path& data_dir);

// Returns once no folder move, restore or start-up recovery of this process
// is running: the program's end waits here, so none is left half-done.
void wait_for_folder_moves();

// Both run on the blocking pool, off the thread that answers the other calls.
Result<Json> migrate_directory(ipc::AppHandle& app, const std::string& source, const std::string& target,
                               const std::optional<std::string>& kind);
Result<Json> restore_migration(ipc::AppHandle& app, const std::string& id);
Result<Json> list_migration_records(ipc::AppHandle& app);
Result<void> forget_migration_record(ipc::AppHandle& app, const std::string& id);

// The event that tells the page of the start-up recovery: for each record
// left in a phase, {id, source, target, state: "working" | "ended",
// settled, text}.
inline constexpr const char* k_migration_recovery_event = "migration:recovery";

// After start, once the page listens: each move or restore that died
// half-way is finished or undone, and the page is told as it goes.
void finish_interrupted_migrations(const ipc::Services& services, EventSink& events);

Json check_migration_source(const std::string& source);
Result<std::uint64_t> end_blocking_processes(ipc::AppHandle& app, const std::vector<std::string>& names);
Result<Json> plan_migration(ipc::AppHandle& app);
Result<Json> list_custom_folders(ipc::AppHandle& app);
Result<void> add_custom_folder(ipc::AppHandle& app, const std::string& path);
Result<void> remove_custom_folder(ipc::AppHandle& app, const std::string& id);

}  // namespace marsolin::commands
