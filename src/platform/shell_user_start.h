#pragma once
// Starting a program as the user of the desktop shell: with the token of the
// process that owns the shell window (Explorer, not elevated), so that an
// elevated program never lends its rights to what a per-user entry names.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace marsolin::platform {

// Not waited for; an error when there is no shell window or its token
// cannot be had: the program is then not started at all.
[[nodiscard]] Result<void> start_as_shell_user(const std::filesystem::path& program, const std::wstring& command_line);

}  // namespace marsolin::platform
