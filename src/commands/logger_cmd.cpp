#include "commands/logger_cmd.h"

#include "logger/cleanup_log.h"

namespace marsolin::commands {

Result<std::string> record_cleanup_action(ipc::AppHandle& app, const std::vector<CleanupLogEntryInput>& entries,
                                          const std::optional<std::uint64_t>& max_log_files) {
  return logger::record_cleanup_action(app.services().data_directory().current(), entries, max_log_files);
}

std::vector<logger::CleanupHistoryItem> get_cleanup_history(ipc::AppHandle& app) {
  return logger::get_cleanup_history(app.services().data_directory().current());
}

Result<void> open_logs_folder(ipc::AppHandle& app) {
  const auto& services = app.services();
  return logger::open_logs_folder(services.data_directory().current(), services.system());
}

}  // namespace marsolin::commands
