#pragma once
// The shell-icon operation log: one JSON line per removal, unlock and
// restore in "logs\shell_icons.log" of the data directory.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

std::filesystem::path shell_icon_log_path(const std::filesystem::path& data_directory);

// The record as one compact JSON text (no line feed): timestamp, operation,
// the target as received, and the outcome.
std::string shell_icon_log_line(const std::string& timestamp, const ShellIconTarget& target, std::string_view operation,
                                const Result<ShellIconOperationResult>& outcome);

// Appends the record and its line feed in one write, so lines of commands
// running at once never interleave. Failures are only warnings.
void append_shell_icon_log(const std::filesystem::path& log_path, const ShellIconTarget& target,
                           std::string_view operation, const Result<ShellIconOperationResult>& outcome);

}  // namespace marsolin::registry
