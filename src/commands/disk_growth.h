#pragma once
// The disk-growth scan commands: the whole-drive scan with its snapshot and
// growth report, and its cancel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/json.h"
#include "disk_growth/growth_details.h"
#include "disk_growth/scan_pipeline.h"
#include "ipc/app_handle.h"

namespace marsolin::commands {

Result<disk_growth::DiskGrowthScanResult> scan_disk_growth(ipc::AppHandle& app,
                                                           std::optional<std::uint64_t> max_change_entries,
                                                           std::optional<std::string> drive_letter);

Result<void> cancel_disk_growth_scan();

Result<disk_growth::GrowthFileDetails> get_disk_growth_file_details(ipc::AppHandle& app, std::string path,
                                                                    std::optional<std::uint64_t> offset,
                                                                    std::optional<std::uint64_t> limit,
                                                                    std::optional<std::string> drive_letter);
Result<disk_growth::GrowthDirectoryDetails> get_disk_growth_directory_details(ipc::AppHandle& app, std::string path,
                                                                              std::optional<std::uint64_t> offset,
                                                                              std::optional<std::uint64_t> limit,
                                                                              std::optional<std::string> drive_letter);
Result<disk_growth::GrowthExportTree> get_disk_growth_export_tree(ipc::AppHandle& app, std::vector<std::string> paths,
                                                                  std::optional<std::uint64_t> max_depth,
                                                                  std::optional<std::string> drive_letter);

// The saved file's path, or null when the user cancels the dialog.
Result<Json> save_disk_growth_html(ipc::AppHandle& app, std::string content, std::string default_file_name,
                                   std::string dialog_title);

}  // namespace marsolin::commands
