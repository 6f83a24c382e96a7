#pragma once
// What the startup-entry scan, the startup-change records and the shell-menu
// items share: their value sets, the publisher-name test, the names of
// well-known programs, the duplicate filter and the reading of the records
// file. No <windows.h>.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace marsolin::registry {

enum class StartupEntryKind { app, service, task };
enum class StartupAdvice { remove, keep, unknown };
enum class StartupSource { user_registry, machine_registry, user_folder, machine_folder };
enum class ShellMenuScope { file, directory, background };

const char* to_text(StartupEntryKind v);
const char* to_text(StartupAdvice v);
const char* to_text(StartupSource v);
const char* to_text(ShellMenuScope v);
inline void to_json(Json& j, StartupEntryKind v) { j = to_text(v); }
inline void to_json(Json& j, StartupAdvice v) { j = to_text(v); }
inline void to_json(Json& j, StartupSource v) { j = to_text(v); }
inline void to_json(Json& j, ShellMenuScope v) { j = to_text(v); }

struct StartupEntry {
  std::string name;
  std::string command;
  std::string location;
  StartupSource source = StartupSource::user_registry;
  std::string description;
  StartupEntryKind kind = StartupEntryKind::app;
  StartupAdvice advice = StartupAdvice::unknown;
};
void to_json(Json& j, const StartupEntry& e);

struct ShellMenuItem {
  std::string id;
  std::string name;
  std::string command;
  ShellMenuScope scope = ShellMenuScope::file;
  bool disabled = false;
  std::string location;
};
void to_json(Json& j, const ShellMenuItem& i);

// One record of "startup-optimizations.json".
struct OptimizationRecord {
  std::string id;
  std::string name;
  std::string kind;
  std::string location;
  std::string original_state;
  std::uint64_t timestamp = 0;
  // A Run value's registry type ("REG_EXPAND_SZ"), written after the six
  // keys so older readers pass over it. Kept as read, whatever it holds: the
  // restore judges it, and a save writes it back unchanged.
  std::optional<Json> value_type = std::nullopt;
};
void to_json(Json& j, const OptimizationRecord& r);

// All six keys, the texts as texts and `timestamp` a non-negative integer
// that fits 64 bits; `value_type` when present; other keys are ignored.
Result<OptimizationRecord> read_optimization_record(const Json& j);

// The records file's text: one JSON array, white space around it allowed;
// the first record that cannot be read fails the whole list.
Result<std::vector<OptimizationRecord>> read_optimization_records(std::string_view text);

// Whether a text of a program's version resource can describe an entry: not
// empty, not overlapping the reference (its command line or service name)
// and not a company name.
bool normalize_publisher_name(std::string_view candidate, std::string_view reference);

// The display name of a well-known program whose key occurs in
// "<second> <first>", lower-cased; the table's first match wins.
std::optional<std::string> known_app_display_name(std::string_view first, std::string_view second);

// Drops each entry whose name equals the last kept one's, ASCII case ignored.
void dedup_startup_entries_ci(std::vector<StartupEntry>& entries);

}  // namespace marsolin::registry
