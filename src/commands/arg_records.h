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
#include "scanner/registry/records.h"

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

// The registry and shell cleaners' records live with their engine.
using registry::ContextMenuDeleteRequest;
using registry::RegistryEntry;
using registry::ShellEntryKind;
using registry::ShellIconTarget;

}  // namespace marsolin
