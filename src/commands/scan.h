#pragma once
// The large-file scan commands: start a scan and wait for its answer, and
// ask a running scan to stop.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "scanner/big_files/big_files.h"

namespace marsolin::commands {

Result<std::vector<scanner::big_files::LargeFileEntry>> scan_large_files(ipc::AppHandle& app,
                                                                         std::optional<std::uint64_t> top_n,
                                                                         std::optional<std::string> drive_letter);

Result<void> cancel_large_file_scan();

// topN: absent gives 100, then clamped to 10..500.
std::size_t clamp_large_file_top_n(std::optional<std::uint64_t> top_n);
// The first ASCII letter of the argument, else of %SystemDrive%, else C; upper case.
char large_file_drive_letter(const std::optional<std::string>& drive_letter);

}  // namespace marsolin::commands
