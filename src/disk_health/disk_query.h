#pragma once
// The physical disks with their health, read by the disk query script in a
// hidden PowerShell process: one line of JSON on its standard output.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "disk_health/storage_snapshot.h"
#include "platform/tool_lookup.h"

namespace marsolin::platform {
struct ChildOutput;
}

namespace marsolin::disk_health {

inline constexpr std::chrono::milliseconds k_disk_query_deadline{12'000};

// The script's text, embedded at build time (disk_query.ps1).
std::string_view disk_query_script();

// Standard Base64 of the script's UTF-16LE bytes, as -EncodedCommand takes it.
std::string encoded_disk_query();
std::string base64(std::string_view bytes);

// PowerShell's arguments, in order, the encoded script last.
std::vector<std::wstring> disk_query_arguments();

// Starts PowerShell by its absolute path from `tools`, never through a
// search; its output is read while it runs, and past `deadline` it is ended.
Result<std::vector<PhysicalDiskInfo>> query_disk_health(const platform::ToolLookup& tools,
                                                        std::chrono::milliseconds deadline = k_disk_query_deadline);

// What the ended process left: its exit code and both outputs, as bytes.
Result<std::vector<PhysicalDiskInfo>> read_disk_query_output(const platform::ChildOutput& output);

}  // namespace marsolin::disk_health
