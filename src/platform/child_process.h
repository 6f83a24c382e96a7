#pragma once
// Starting a Windows tool from checked parts: the program by absolute path,
// each argument quoted by the rules the C runtime uses to split a command
// line, so a path can never become a second argument or a switch.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::platform {

// One argument as CommandLineToArgvW reads it back unchanged.
std::wstring quote_argument(std::wstring_view arg);
std::wstring build_command_line(const std::filesystem::path& program, const std::vector<std::wstring>& args);

// A tool in the system folder ("C:\Windows\System32\<name>").
Result<std::filesystem::path> system_tool(std::wstring_view name);

// Starts the program with no console window (CREATE_NO_WINDOW), its output
// discarded, waits for it and answers its exit code; an error when it cannot start.
Result<unsigned long> run_and_wait(const std::filesystem::path& program, const std::vector<std::wstring>& args);

}  // namespace marsolin::platform
