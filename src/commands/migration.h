#pragma once
// Command bodies of the folder move, its restore and the migration records.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<Json> migrate_directory(ipc::AppHandle& app, const std::string& source, const std::string& target,
                               const std::optional<std::string>& kind);
Result<Json> restore_migration(ipc::AppHandle& app, const std::string& id);
Json list_migration_records(ipc::AppHandle& app);
Result<void> forget_migration_record(ipc::AppHandle& app, const std::string& id);

}  // namespace marsolin::commands
