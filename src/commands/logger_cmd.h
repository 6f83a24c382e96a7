#pragma once
// The cleanup history.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arg_records.h"
#include "core/result.h"
#include "ipc/app_handle.h"
#include "logger/history_records.h"

namespace marsolin::commands {

Result<std::string> record_cleanup_action(ipc::AppHandle& app, const std::vector<CleanupLogEntryInput>& entries,
                                          const std::optional<std::uint64_t>& max_log_files);
std::vector<logger::CleanupHistoryItem> get_cleanup_history(ipc::AppHandle& app);
Result<void> open_logs_folder(ipc::AppHandle& app);

}  // namespace marsolin::commands
