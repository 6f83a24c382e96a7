#pragma once
// Acting on one registered program by its id: starting its own uninstaller,
// telling whether it is gone, and forgetting a registration whose files are
// gone. Each looks the id up in the three locations in order and acts on
// the first that holds it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "installed_apps/uninstall_registry.h"
#include "platform/system_facts.h"

namespace marsolin::installed_apps {

struct UninstallEntry {
  std::string display_name;  // as stored
  std::string command;       // UninstallString, else QuietUninstallString
  bool is_protected = false;
  bool per_user = false;  // found under HKEY_CURRENT_USER: any program of the user may have written it
};

// How an uninstaller starts: a per-user entry of an elevated program runs
// with the desktop shell's token, never with ours; anything else directly.
enum class UninstallerStart { direct, as_desktop_user };
UninstallerStart uninstaller_start_for(const UninstallEntry& entry, bool elevated);

// Starts a program as the desktop's user (the platform's, or a test's).
using DesktopUserStart = std::function<Result<void>(const std::filesystem::path&, const std::wstring&)>;

inline constexpr const char* k_entry_not_found = "找不到这个程序的卸载入口，可能已经被卸载";

Result<UninstallEntry> find_uninstall_entry(UninstallRegistry& registry, const std::string& id);

// Where a bare uninstaller name (MsiExec.exe) is looked for: the system
// folder, the Windows folder, then the absolute folders of the machine's
// PATH (HKLM's, as the starter builds it), never this process's PATH nor
// HKCU's, never this program's own folder nor the working folder: a planted
// copy there would run with our rights.
std::vector<std::filesystem::path> uninstaller_search_folders(platform::SystemFacts& facts);
// The full path of a bare name in those folders; none when it is in none.
std::optional<std::filesystem::path> find_bare_program(std::string_view name,
                                                       const std::vector<std::filesystem::path>& folders);

// Starts the program directly, and through "runas" only when that start is
// refused with access denied or needs elevation (740); nothing waits for it.
// With `as_user`, the program starts only through it, never elevated.
Result<void> launch_uninstaller(platform::SystemFacts& facts, const std::vector<std::filesystem::path>& folders,
                                const std::string& program, const std::vector<std::string>& args,
                                const DesktopUserStart& as_user = nullptr);

// The part of `run_uninstall` after the lookup: checks the entry, splits its
// command and starts it; the text to show once it runs.
Result<std::string> start_uninstall(platform::SystemFacts& facts, const std::vector<std::filesystem::path>& folders,
                                    const UninstallEntry& entry, DesktopUserStart as_user = nullptr);

// True when no location holds the id, or the key that does is stale and
// nothing of its program is left.
bool is_app_removed(UninstallRegistry& registry, const std::string& id);

// Deletes a registration whose program is gone; never a live one, and never
// before its key is backed up as a .reg file in `backup_folder`.
Result<void> remove_stale_entry(UninstallRegistry& registry, const std::string& id,
                                const std::filesystem::path& backup_folder);

}  // namespace marsolin::installed_apps
