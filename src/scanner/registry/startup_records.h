#pragma once
// The records of turned-off startup entries ("startup-optimizations.json")
// and the text log of Run-value deletions ("startup-toggle.log"), both in
// the folder of the running program, so they stay with the copy that made
// the change; elevated, the records are written to the admin-only home
// instead, and those an earlier run left beside the program stay listed.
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
  // where records are written from then on.
  explicit StartupRecords(Result<std::filesystem::path> executable,
                          std::optional<Result<std::filesystem::path>> home = std::nullopt);

  // Where new records are written.
  Result<std::filesystem::path> records_path() const;

  // The records of the home, then those beside the program that the home
  // does not hold (none when there is no home). No file gives no records;
  // a file that cannot be read or parsed is an error.
  Result<std::vector<OptimizationRecord>> load() const;

  // Writes the whole list (replacing each file at once): a record that came
  // from beside the program stays there (that file is rewritten only when
  // one of its records went), every other goes to `records_path`. A file
  // that cannot be read or parsed is never written over: it may hold the
  // only way back for an entry.
  Result<void> save(const std::vector<OptimizationRecord>& records) const;

  // The lock of every file the records live in, across the program's
  // copies: held from a load to its save.
  Result<std::vector<platform::FileLock>> hold() const;

  // Takes the record off the list and saves it: the record taken, or none
  // when no record has that id (nothing is written then).
  Result<std::optional<OptimizationRecord>> forget(const std::string& id) const;

  // Appends the text and a line feed; failures are ignored.
  void append_log(std::string_view text) const;

 private:
  Result<std::filesystem::path> folder() const;
  Result<std::filesystem::path> beside_program() const;
  Result<std::filesystem::path> executable_;
  std::optional<Result<std::filesystem::path>> home_;
};

// The file's text: two spaces a level, UTF-8 as is, no line feed at the end.
std::string optimization_records_text(const std::vector<OptimizationRecord>& records);

// Whole seconds since 1970 by the system clock; 0 before it.
std::uint64_t unix_timestamp_now();

}  // namespace marsolin::registry
