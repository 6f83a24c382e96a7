#pragma once
// The startup-entries commands: the scan, Task Manager, the change records,
// turning an entry off and restoring it from its record.
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/registry/startup_vocabulary.h"

namespace marsolin::commands {

std::vector<registry::StartupEntry> scan_startup_entries(ipc::AppHandle& app);
Result<void> open_task_manager_startup(ipc::AppHandle& app);
Result<std::vector<registry::OptimizationRecord>> list_optimization_records(ipc::AppHandle& app);
Result<void> disable_startup_entry(ipc::AppHandle& app, const std::string& location, const std::string& name,
                                   const std::string& kind);
Result<Json> restore_startup_entry(ipc::AppHandle& app, const std::string& record_id);
Result<void> forget_optimization_record(ipc::AppHandle& app, const std::string& record_id);

}  // namespace marsolin::commands
