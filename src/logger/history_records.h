#pragma once
// The records of the cleanup history: one file per recorded clean-up. Pure
// text work, no operating system.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace marsolin {

// One item of `record_cleanup_action`.
struct CleanupLogEntryInput {
  static constexpr const char* k_arg_kind = "struct CleanupLogEntryInput";
  static constexpr const char* k_arg_list_kind = "a sequence of CleanupLogEntryInput";
  std::string category;
  std::string path;
  std::uint64_t size = 0;
  bool success = false;
  std::optional<std::string> error_message;
  static Result<CleanupLogEntryInput> from_arg(const Json& j);
};

}  // namespace marsolin

namespace marsolin::logger {

struct CleanupLogEntry {
  std::string timestamp;  // local, "%Y-%m-%d %H:%M:%S.mmm"
  std::string category;
  std::string path;
  std::uint64_t size = 0;
  std::string result;  // "Success" or "Failed"
  std::optional<std::string> error_message;
};
void to_json(Json& j, const CleanupLogEntry& e);

// What a history file says of its clean-up as a whole.
struct SessionSummary {
  std::string session_start;  // local, "%Y-%m-%d %H:%M:%S"
  std::string session_end;
  std::uint64_t total_files = 0;
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t total_freed_bytes = 0;
};

struct CleanupSession {
  SessionSummary summary;
  std::vector<CleanupLogEntry> entries;

  void add(CleanupLogEntry entry);
};
void to_json(Json& j, const CleanupSession& s);

// One line of the history list: the file's name and its summary.
struct CleanupHistoryItem {
  std::string filename;
  SessionSummary summary;
};
void to_json(Json& j, const CleanupHistoryItem& item);

// The whole text must be one session: valid UTF-8, no byte-order mark,
// every key present with its type, no key twice.
Result<CleanupSession> parse_session(std::string_view text);
std::string session_text(const CleanupSession& session);

// Whether a name's extension (after its last full stop, which must not be
// the first character) is exactly "json".
bool is_history_name(std::string_view name);

// The number of history files to keep: 10 when not given, within 1 to 100.
std::uint32_t files_to_keep(std::optional<std::uint64_t> requested);

}  // namespace marsolin::logger
