#pragma once
// The shell-icon scan: This-PC entries (keys under the MyComputer NameSpace
// key) and navigation-pane entries (pinned CLSIDs under the Desktop
// NameSpace key) of the current user and of both machine views, each named
// and attributed to an application. Only entries of other programs ("safe")
// and entries this program removed and can restore ("locked") are listed.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "scanner/registry/command_path.h"
#include "scanner/registry/records.h"
#include "scanner/registry/shell_icon_backup.h"

namespace marsolin::registry {

// What Windows shows for a registry name: "@..." resolved, else unchanged.
std::string resolve_display_name(const std::string& text);

// One This-PC entry under the open NameSpace key, classified; an error only
// when its own key cannot be opened.
Result<ShellIconEntry> inspect_my_computer_entry(HKEY name_space, const std::string& clsid, const std::string& hive,
                                                 const std::string& view, std::uint32_t view_flag,
                                                 const EnvironmentLookup& env);

// Never fails: what cannot be read is left out.
std::vector<ShellIconEntry> scan_shell_icon_entries(const ShellIconBackups& backups, const EnvironmentLookup& env);

}  // namespace marsolin::registry
