#pragma once
// Command lines built from checked parts: every argument is written so that
// the child's standard parsing (CommandLineToArgvW) gives it back exactly.
// Never hand such a line to cmd: cmd has rules of its own.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::platform {

// The parts of a text between separators outside double quotes, the quotes
// removed and empty parts left out: the words of a plain command line (" "),
// the folders of PATH (";").
std::vector<std::string> split_outside_quotes(std::string_view text, char separator);

// Empty, or holding a space or tab: wrapped in quotes. A quote becomes \",
// and backslashes before a quote or before the closing quote are doubled.
std::wstring quote_argument(std::wstring_view arg);

// The arguments alone, each quoted, joined by one space (the parameters of
// a shell start, which names the program apart).
std::wstring join_arguments(const std::vector<std::wstring>& args);

// The program in double quotes, then each argument after one space.
std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& args);

// `"<cmd>" /D /C ""<program>" <switches>"`: cmd takes off the outer quotes and
// runs the program by its path; /D keeps the user's AutoRun from running first. Only parts cmd leaves alone are
// accepted: a program path without `"`, `%` or `!`, switches of letters, digits and
// `/:._-=`; anything else is refused rather than escaped.
Result<std::wstring> cmd_run_line(std::wstring_view cmd, std::wstring_view program,
                                  const std::vector<std::wstring>& switches);

}  // namespace marsolin::platform
