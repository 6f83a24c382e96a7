#pragma once
// Which program a startup command or a service's ImagePath starts, judged
// as Windows starts it: variables expanded from the machine's own folders,
// the service manager's "\SystemRoot\" and "\??\" forms and paths relative
// to the Windows folder, and an unquoted path with spaces tried the way
// CreateProcess tries it. No <windows.h>: the folders and the file test
// come in.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/registry/command_path.h"

namespace marsolin::registry {

struct ProgramPlaces {
  // The Windows folder as the system reports it, never from a variable of
  // the environment (anyone who starts us can set those).
  std::string windows;
  // Variables by name (any case): the machine's folders, none when unknown.
  EnvironmentLookup variables;
  // Whether a path names a file; none: nothing does.
  std::function<bool(const std::string&)> is_file;
};

// The programs the command may start, in the order Windows tries them: the
// quoted part; else each run of the unquoted text ending before a space (or
// at the end of the line), ".exe" added to a name without an extension. A
// service also takes "\SystemRoot\", "\??\" and a path relative to the
// Windows folder; a bare name of a command is looked for in the system
// folder and the Windows folder only. Each candidate is a full path with
// "." and ".." resolved; empty when the command names nothing.
std::vector<std::string> program_candidates(std::string_view command, const ProgramPlaces& places, bool service);

// The program Windows would start: the first candidate that is a file,
// none when no candidate is.
std::optional<std::string> started_program(std::string_view command, const ProgramPlaces& places, bool service);

// Whether the path lies in the Windows folder's System32 or SysWOW64.
bool in_system_folder(std::string_view path, const ProgramPlaces& places);

// A service whose program lies in the system folders, whichever candidate
// Windows would take: the system's own, never turned off.
bool is_system_service_image(std::string_view image_path, const ProgramPlaces& places);

}  // namespace marsolin::registry
