#pragma once
// Which program an association's open command starts, with environment
// variables expanded. No <windows.h>: the environment comes in as a function.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marsolin::registry {

// A variable's value, or none when it is unset or not valid Unicode.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Every %NAME% replaced once by the variable's value, left to right; an
// unset one stays as written, "%%" keeps its first sign, and substituted
// values are not expanded again.
std::string expand_percent_vars(std::string_view text, const EnvironmentLookup& env);

// A drive-letter path or a "%VAR%\..." path ending in .exe, .dll or .sys.
bool is_program_file_path(std::string_view text);

// The program path of a command line: the quoted first part, else the first
// word without trailing commas; its %VAR% references expanded (the process's
// value, else a fixed default for the common folders, else left as written).
std::optional<std::string> expand_command_program_path(std::string_view command, const EnvironmentLookup& env);

// Sort order of the subsystem's lists: Unicode lower case, then UTF-8 bytes.
bool cmp_lowercase(std::string_view a, std::string_view b);

// Context-menu order: status "missing", "ok", "unknown", then display name.
bool cmp_kind_then_name(std::string_view status_a, std::string_view name_a, std::string_view status_b,
                        std::string_view name_b);

}  // namespace marsolin::registry
