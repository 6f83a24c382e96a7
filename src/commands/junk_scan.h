#pragma once
// The junk-scan commands: the category list, the quick scan of all or named
// categories, the scan of one category, and the deep scan with its paging
// and cancel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arg_records.h"
#include "core/json.h"
#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/junk/categories.h"
#include "scanner/junk/scan_engine.h"

namespace marsolin::commands {

Result<std::vector<scanner::junk::CategoryInfo>> get_categories();
Result<scanner::junk::JunkScanResult> scan_junk_files(std::optional<ScanRequest> request);
Result<scanner::junk::CategoryResult> scan_category(std::string category_name);

// The categories `scan_junk_files` scans for a request: the named ones in
// code order, or all when none is named or none of the names is known.
std::vector<scanner::junk::CleanupCategory> requested_categories(const std::optional<ScanRequest>& request);

}  // namespace marsolin::commands

#include "scanner/junk/deep_junk_records.h"

namespace marsolin::commands {

Result<scanner::junk::DeepJunkScanResult> scan_deep_junk_files(ipc::AppHandle& app,
                                                               std::optional<std::uint32_t> max_depth);
Result<scanner::junk::CategoryResult> get_deep_junk_category_page(std::string scan_id, std::string category_name,
                                                                  std::uint64_t offset,
                                                                  std::optional<std::uint64_t> limit);
Result<void> cancel_deep_junk_scan();

}  // namespace marsolin::commands
