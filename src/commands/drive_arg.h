#pragma once
// The drive-letter argument of the scans that default to the system drive.
#include <optional>
#include <string>

#include "core/result.h"

namespace marsolin::commands {

// The first ASCII letter of the text (or, when absent, of %SystemDrive%,
// "C:" when that is unset), upper-cased. Error "无效的磁盘盘符" when there is
// none; whether the drive exists is not asked.
Result<char> parse_drive_letter_arg(const std::optional<std::string>& text);

}  // namespace marsolin::commands
