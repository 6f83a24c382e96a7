#pragma once
// Starting a Windows tool from checked parts: the program by absolute path,
// each argument quoted (command_line.h), so a path can never become a second
// argument or a switch.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::platform {

// A tool in the system folder ("C:\Windows\System32\<name>").
Result<std::filesystem::path> system_tool(std::wstring_view name);

// Starts the program with no console window (CREATE_NO_WINDOW), its output
// discarded, waits for it and answers its exit code; an error when it cannot start.
Result<unsigned long> run_and_wait(const std::filesystem::path& program, const std::vector<std::wstring>& args);

}  // namespace marsolin::platform
