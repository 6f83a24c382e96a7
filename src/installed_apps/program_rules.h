#pragma once
// The rules of the installed-programs list that need no system: splitting a
// registered uninstall command, the protected names, the categories, the
// names that are updates rather than programs, and the move-block table.
// No <windows.h>; what the file system knows comes in through `PathProbe`.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::installed_apps {

inline constexpr const char* k_no_uninstall_command = "这个程序没有登记卸载命令";

// What the splitter may ask of the disk.
struct PathProbe {
  std::function<bool(std::string_view)> exists;   // its metadata can be read
  std::function<bool(std::string_view)> is_file;  // an existing file, not a folder
};

struct SplitCommand {
  std::string program;
  std::vector<std::string> args;
};

// Quotes group, blanks separate, empty arguments are dropped; backslashes
// and tabs are ordinary characters.
std::vector<std::string> split_command_args(std::string_view text);

// A registered uninstall command line as program and arguments. Unquoted,
// the leftmost ".exe/.com/.bat/.cmd" prefix that names an existing file wins
// (so "C:\App\u.exe /log C:\Temp\x.exe" starts u.exe); only when none does is
// the last occurrence with a separator taken.
Result<SplitCommand> split_uninstall_command(std::string_view command, const PathProbe& probe);

// A runtime, framework, driver or system component (lower-cased substring test).
bool is_protected_name(std::string_view name);
// "driver", "runtime", "system", "game" or "app" for the name and publisher.
std::string program_category(std::string_view name, std::string_view publisher);
// Updates, security updates, hotfixes and KB packages are no programs of their own.
bool is_update_name(std::string_view name);

// The program's files are gone and only the registration is left: the
// install folder is registered and missing, or (with none registered) the
// uninstaller is a full path that is missing.
bool is_stale(std::string_view install_location, std::string_view command, const PathProbe& probe);
// The install folder or a full-path uninstaller is still on disk.
bool is_still_present(std::string_view install_location, std::string_view command, const PathProbe& probe);
// Removed while its key exists: nothing of it is left and the entry is
// stale. A bare uninstaller name (MsiExec.exe) with no install folder is
// never removed by its files alone: only the key's going tells.
bool is_removed(std::string_view install_location, std::string_view command, const PathProbe& probe);

// Why a program folder must never be moved behind a junction; none when no
// built-in rule blocks it.
std::optional<std::string> find_move_block_rule(std::string_view folder);

}  // namespace marsolin::installed_apps
