#pragma once
// Records that the page sends as command arguments, read field by field with
// their own field names. Their subsystems own what the fields mean.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "logger/history_records.h"  // CleanupLogEntryInput

namespace marsolin {

// `delete_files`: the paths to delete, in the order the page chose.
struct DeleteRequest {
  static constexpr const char* k_arg_kind = "struct DeleteRequest";
  static constexpr const char* k_arg_list_kind = "a sequence of DeleteRequest";
  std::vector<std::string> paths;
  static Result<DeleteRequest> from_arg(const Json& j);
};

// `scan_junk_files`: category display names; none means all categories.
struct ScanRequest {
  static constexpr const char* k_arg_kind = "struct ScanRequest";
  static constexpr const char* k_arg_list_kind = "a sequence of ScanRequest";
  std::optional<std::vector<std::string>> categories;
  static Result<ScanRequest> from_arg(const Json& j);
};

// One program association of the registry residue scan.
struct RegistryEntry {
  static constexpr const char* k_arg_kind = "struct RegistryEntry";
  static constexpr const char* k_arg_list_kind = "a sequence of RegistryEntry";
  std::string path;
  std::string name;
  std::string associated_path;
  std::string issue;
  static Result<RegistryEntry> from_arg(const Json& j);
};
void to_json(Json& j, const RegistryEntry& e);

struct ContextMenuDeleteRequest {
  static constexpr const char* k_arg_kind = "struct ContextMenuDeleteRequest";
  static constexpr const char* k_arg_list_kind = "a sequence of ContextMenuDeleteRequest";
  std::string id;
  std::string reg_root;
  std::string reg_subpath;
  static Result<ContextMenuDeleteRequest> from_arg(const Json& j);
};

enum class ShellEntryKind { my_computer, navigation_pane };

struct ShellIconTarget {
  static constexpr const char* k_arg_kind = "struct ShellIconTarget";
  static constexpr const char* k_arg_list_kind = "a sequence of ShellIconTarget";
  std::string clsid;
  std::string hive;
  std::string registry_view;
  ShellEntryKind entry_kind = ShellEntryKind::my_computer;
  static Result<ShellIconTarget> from_arg(const Json& j);
};
void to_json(Json& j, const ShellIconTarget& t);

}  // namespace marsolin
