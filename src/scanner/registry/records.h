#pragma once
// The records of the registry and shell cleaners: what the page sends back
// as arguments (read field by field with their own names) and what the
// commands answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace marsolin::registry {

// One program association whose program file is gone.
struct RegistryEntry {
  static constexpr const char* k_arg_kind = "struct RegistryEntry";
  static constexpr const char* k_arg_list_kind = "a sequence of RegistryEntry";
  std::string path;  // "HKEY_CLASSES_ROOT\Applications\<name>"
  std::string name;
  std::string associated_path;
  std::string issue;
  static Result<RegistryEntry> from_arg(const Json& j);
};
void to_json(Json& j, const RegistryEntry& e);

struct RegistryScanResult {
  std::vector<RegistryEntry> entries;
  std::uint32_t total_count = 0;
  std::uint64_t scan_duration_ms = 0;
};
void to_json(Json& j, const RegistryScanResult& r);

struct RegistryDeleteResult {
  std::string backup_path;
  std::uint32_t deleted_count = 0;
  std::vector<std::string> failed_entries;
  std::vector<std::string> errors;  // pairs with failed_entries by position
};
void to_json(Json& j, const RegistryDeleteResult& r);

// ---- shell icons -----------------------------------------------------------

enum class ShellEntryKind { my_computer, navigation_pane };
const char* to_text(ShellEntryKind kind);

struct ShellIconTarget {
  static constexpr const char* k_arg_kind = "struct ShellIconTarget";
  static constexpr const char* k_arg_list_kind = "a sequence of ShellIconTarget";
  std::string clsid;
  std::string hive;
  std::string registry_view;
  ShellEntryKind entry_kind = ShellEntryKind::my_computer;
  // An object (entryKind optional) or an array of three or four elements.
  static Result<ShellIconTarget> from_arg(const Json& j);
};
void to_json(Json& j, const ShellIconTarget& t);

struct ShellIconEntry {
  ShellEntryKind entry_kind = ShellEntryKind::my_computer;
  std::string clsid;
  std::string name;
  std::optional<std::string> application_name;
  std::string reg_path;
  std::string hive;
  std::string registry_view;
  std::optional<std::string> source_path;
  std::string risk_level;
  std::string risk_reason;
  bool is_system_protected = false;
  bool is_locked = false;
};
void to_json(Json& j, const ShellIconEntry& e);

struct ShellIconOperationResult {
  bool success = true;
  std::string message;
  std::optional<std::string> backup_path;
  bool needs_explorer_refresh = true;
};
void to_json(Json& j, const ShellIconOperationResult& r);

// ---- context menus ---------------------------------------------------------

struct ContextMenuDeleteRequest {
  static constexpr const char* k_arg_kind = "struct ContextMenuDeleteRequest";
  static constexpr const char* k_arg_list_kind = "a sequence of ContextMenuDeleteRequest";
  std::string id;
  std::string reg_root;
  std::string reg_subpath;
  // An object of the three texts, or an array of them in this order.
  static Result<ContextMenuDeleteRequest> from_arg(const Json& j);
};

struct ContextMenuEntry {
  std::string id;
  std::string display_name;
  std::string key_name;
  std::string registry_path;
  std::string reg_root;
  std::string reg_subpath;
  std::string scope;
  std::optional<std::string> icon_path;
  std::optional<std::string> command;
  std::optional<std::string> exe_path;
  std::string exe_status;  // "ok", "missing" or "unknown"
  bool needs_admin = false;
  bool is_system_protected = false;
  std::string risk_level;
};
void to_json(Json& j, const ContextMenuEntry& e);

struct ContextMenuScanResult {
  std::vector<ContextMenuEntry> entries;
  std::uint64_t invalid_count = 0;
  std::uint64_t scan_duration_ms = 0;
};
void to_json(Json& j, const ContextMenuScanResult& r);

struct ContextMenuDeleteDetail {
  std::string id;
  bool success = false;
  std::optional<std::string> error;
};
void to_json(Json& j, const ContextMenuDeleteDetail& d);

struct ContextMenuDeleteResult {
  std::uint64_t deleted_count = 0;
  std::uint64_t failed_count = 0;
  std::vector<ContextMenuDeleteDetail> details;
};
void to_json(Json& j, const ContextMenuDeleteResult& r);

}  // namespace marsolin::registry
