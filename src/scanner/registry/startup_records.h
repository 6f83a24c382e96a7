#pragma once
// The records of turned-off startup entries ("startup-optimizations.json")
// and the text log of Run-value deletions ("startup-toggle.log"), both in
// the folder of the running program, so they stay with the copy that made
// the change. Elevated, a record of a machine-wide change (a service, a
// task, an HKLM Run value) is written to the admin-only home instead; a
// per-user Run value's record stays beside the program as an unelevated run
// keeps it, since restoring it writes only into the user's own hive (and a
// record edited to name HKLM is acted on only with its digest). Those an
// earlier run left beside the program stay listed there.
// Every call reads the files anew; nothing is kept in memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/file_lock.h"
#include "scanner/registry/startup_vocabulary.h"

namespace marsolin::registry {

inline constexpr const char* k_optimization_records_file = "startup-optimizations.json";
inline constexpr const char* k_startup_toggle_log_file = "startup-toggle.log";

class StartupRecords {
 public:
  // `executable`: the running program's path, or why it cannot be had;
  // `home`: elevated, the admin-only home (or why it cannot be trusted),
  // where records of machine-wide changes are written from then on;
  // `users_own_hive`: whether HKCU is the desktop user's own hive (when not,
  // an HKCU record is kept as a machine one).
  explicit StartupRecords(Result<std::filesystem::path> executable,
                          std::optional<Result<std::filesystem::path>> home = std::nullopt, bool users_own_hive = true);

  // The records of the home, then those beside the program that the home
  // does not hold (none when there is no home, or it cannot be trusted). No
  // file gives no records; a file that cannot be read or parsed is an error.
  Result<std::vector<OptimizationRecord>> load() const;

  // Writes the whole list (replacing each file at once): a record that came
  // from beside the program stays there, and so does every per-user record
  // (that file is rewritten only when its list changed); every other goes
  // to the home, and fails, writing nothing, while the home cannot be
  // trusted. A file that cannot be read or parsed is never written over: it
  // may hold the only way back for an entry.
  Result<void> save(const std::vector<OptimizationRecord>& records) const;

  // The lock of every file the records live in, across the program's
  // copies (not the home's while it cannot be trusted): held from a load to
  // its save.
  Result<std::vector<platform::FileLock>> hold() const;

  // Takes the record off the list and saves it: the record taken, or none
  // when no record has that id (nothing is written then).
  Result<std::optional<OptimizationRecord>> forget(const std::string& id) const;

  // Appends the text and a line feed; failures are ignored.
  void append_log(std::string_view text) const;

 private:
  Result<std::filesystem::path> folder() const;
  Result<std::filesystem::path> beside_program() const;
  // The home's file; beside the program when not elevated.
  Result<std::filesystem::path> home_records() const;
  Result<std::filesystem::path> executable_;
  std::optional<Result<std::filesystem::path>> home_;
  bool users_own_hive_ = true;
};

// A Run value of the user's own hive (HKCU): turning it off or back on
// gives no one more than the user already has.
bool is_user_record(const OptimizationRecord& record);

// The file's text: two spaces a level, UTF-8 as is, no line feed at the end.
std::string optimization_records_text(const std::vector<OptimizationRecord>& records);

// Whole seconds since 1970 by the system clock; 0 before it.
std::uint64_t unix_timestamp_now();

}  // namespace marsolin::registry
