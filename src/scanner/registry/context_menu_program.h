#pragma once
// Which program a context-menu entry starts: the program named in a verb's
// command line, or the file a handler's in-process server names. No
// <windows.h>: the environment and the file system come in as functions, so
// the rules can be tested against any machine.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/registry/command_path.h"

namespace marsolin::registry {

struct ProgramLookup {
  EnvironmentLookup env;                                // none: nothing is set
  std::function<bool(const std::string& path)> exists;  // the file system has the file or folder
};

// The running process's variables and file system (links followed).
ProgramLookup process_program_lookup();

// A name with a "\" or "/" as it is; else the first existing match in
// System32, SysWOW64 and the Windows folder (SystemRoot, or C:\Windows), then
// in the folders of PATH; none when it is found nowhere.
std::optional<std::string> resolve_program_path(std::string_view name, const ProgramLookup& lookup);

// The program a command line starts: none for an empty line and for lines
// run by a script host (rundll32, msiexec, regsvr32, wscript, cscript), whose
// real target is an argument.
std::optional<std::string> program_path_from_command(std::string_view command, const ProgramLookup& lookup);

// PATH's folders as Windows splits them: at ";" outside double quotes, the
// quotes removed; empty entries left out.
std::vector<std::string> split_search_path(std::string_view path);

// The class identifier of a handler: its key name when that is one ("{...}",
// 38 bytes once trimmed), else its default value trimmed when that is one.
std::optional<std::string> handler_class_id(std::string_view key_name, const std::optional<std::string>& default_value);

}  // namespace marsolin::registry
