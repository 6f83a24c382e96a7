#pragma once
// Command bodies of safe deletion: arguments in, the engine's record out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleaner/delete_engine.h"
#include "cleaner/enhanced_delete.h"
#include "cleaner/leftover_safety.h"
#include "cleaner/permanent_delete.h"
#include "commands/arg_records.h"
#include "core/result.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<cleaner::DeleteResult> delete_files(ipc::AppHandle& app, DeleteRequest request);
Result<cleaner::PermanentDeleteResult> delete_leftovers_permanent(ipc::AppHandle& app, std::vector<std::string> paths,
                                                                  std::optional<bool> allow_executables);
Result<cleaner::LeftoverSafety> check_leftover_safety(ipc::AppHandle& app, std::string path);
Result<cleaner::EnhancedDeleteSummary> enhanced_delete_files(ipc::AppHandle& app, std::vector<std::string> paths);
Result<cleaner::EnhancedDeleteSummary> delete_deep_junk_files(ipc::AppHandle& app, std::vector<std::string> paths,
                                                              std::optional<std::string> scan_id,
                                                              std::optional<std::vector<std::string>> category_names,
                                                              std::optional<std::vector<std::string>> excluded_paths);
std::uint64_t get_physical_size(std::uint64_t logical_size);
bool check_admin_for_path(std::string path);

}  // namespace marsolin::commands
