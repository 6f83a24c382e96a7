#pragma once
// The two component-store lines of the slimming list, built from the last
// known analysis, whether one is running and the error of the last run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system_slim/slim_records.h"

namespace marsolin::system_slim {

// [winsxs, winsxs_resetbase].
std::vector<SystemSlimItem> build_winsxs_items(const WinsxsAnalyzeResult& result, bool analyzing,
                                               const std::optional<std::string>& error);

// The first non-empty line of an error, trimmed; past 120 characters cut
// there and ended with "…".
std::string first_error_line(std::string_view error);

}  // namespace marsolin::system_slim
