#pragma once
// Turning startup entries off and back on: a service's Start becomes 4, a
// Run value is deleted (by the privileged service when it answers, else by
// reg.exe); a recorded scheduled task is enabled again with schtasks, though
// none is turned off any more. What a restore
// needs is read and saved as a record before the change, so no entry is
// ever off without one; a change that fails takes its record back.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/key_security.h"
#include "platform/tool_lookup.h"
#include "scanner/registry/run_value_service.h"
#include "scanner/registry/startup_records.h"

namespace marsolin::registry {

struct StartupToggleSite {
  const StartupRecords& records;
  const platform::ToolLookup& tools;  // schtasks, reg and whoami, by absolute path
  PrivilegedChannel channel;
  std::function<std::uint64_t()> now = unix_timestamp_now;
  // Where the digests of service and task records are kept, which only
  // administrators can change; none: records are not checked (tests).
  platform::AdminDigests* digests = nullptr;
  // Elevated, an HKLM Run value is ours to write back: its record gets a
  // digest too, and one without is not restored.
  bool elevated = false;
  // Whether HKCU is the desktop user's own hive. Not so when another
  // account's password elevated the program: an HKCU Run value is then that
  // account's, which the desktop user could not change, and its record is
  // kept and checked as a machine one's.
  bool users_own_hive = true;
};

struct RegistryLocation {
  HKEY root = HKEY_CURRENT_USER;
  std::string root_label;  // "HKCU" or "HKLM"
  std::string key_path;
  std::string value_name;
};

// "<root>\<key path>\<value name>", split at the first and the last "\".
Result<RegistryLocation> split_registry_location(std::string_view location);

// `kind` "service", "task" or "app"; `name` is only kept for display.
Result<void> disable_startup_entry(const StartupToggleSite& site, const std::string& location, const std::string& name,
                                   const std::string& kind);

// What a restore leaves standing: the entry is back; `record_warning` says
// why its record is still listed when the list could not be saved without it.
struct StartupRestore {
  std::optional<std::string> record_warning;
};

Result<StartupRestore> restore_startup_entry(const StartupToggleSite& site, const std::string& record_id);

// Takes a record off the list without acting on it, its digest with it; an
// id no longer listed leaves the list as it is.
Result<void> forget_optimization_record(const StartupToggleSite& site, const std::string& record_id);

// Whether a task definition (schtasks /Query /XML) has the task on: its
// Settings' <Enabled>, on when absent; nothing when the text does not say.
std::optional<bool> task_enabled_in_xml(std::string_view xml);

// The task's state as the scheduler reports it now; nothing when it cannot.
std::optional<bool> task_enabled(const platform::ToolLookup& tools, const std::string& task);

// The id of a record built at `now` after `records`: the seconds and the
// first number from the record count up that no record of that second uses.
std::string next_record_id(const std::vector<OptimizationRecord>& records, std::uint64_t now);

}  // namespace marsolin::registry
