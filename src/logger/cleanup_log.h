#pragma once
// The cleanup history: one JSON file per recorded clean-up in the folder
// "logs" of the data directory, trimmed to a number of files after each
// recording. A history file is written once and never overwritten.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/system_facts.h"
#include "logger/history_records.h"

namespace marsolin::logger {

// Writes one history file (a new name when that second's name is taken),
// then starts the rotation as a task of its own. Refuses an empty list.
Result<std::filesystem::path> write_history_file(const std::filesystem::path& logs_dir,
                                                 std::vector<CleanupLogEntry> entries, std::uint32_t keep);

// Deletes the oldest history files (by creation time) beyond `keep`.
void rotate_logs(const std::filesystem::path& logs_dir, std::uint64_t keep);

// The recording command's work: "日志已保存: " + the file's path, or
// "没有需要记录的清理操作" for an empty list.
Result<std::string> record_cleanup_action(const std::filesystem::path& data_dir,
                                          std::span<const CleanupLogEntryInput> entries,
                                          std::optional<std::uint64_t> max_log_files);

// Every readable history file of the logs folder, newest first.
std::vector<CleanupHistoryItem> get_cleanup_history(const std::filesystem::path& data_dir);

// Creates the logs folder when needed and opens it in Explorer, started through `facts`.
Result<void> open_logs_folder(const std::filesystem::path& data_dir, platform::SystemFacts& facts);

}  // namespace marsolin::logger
