#include "commands/logger_cmd.h"

#include "logger/cleanup_log.h"

namespace marsolin::commands {

Result<std::string> record_cleanup_action(const std::vector<CleanupLogEntryInput>& entries,
                                          const std::optional<std::uint64_t>& max_log_files) {
  return logger::record_cleanup_action(entries, max_log_files);
}

std::vector<logger::CleanupHistoryItem> get_cleanup_history() { return logger::get_cleanup_history(); }

Result<void> open_logs_folder() { return logger::open_logs_folder(); }

}  // namespace marsolin::commands
