#pragma once
// What the leftover rules know of the programs on the machine: the
// registered ones with the folder names they show up under, the words of
// their names, the unregistered program folders holding an executable, and
// the folder names of programs that earlier scans knew and that are gone.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/leftovers/scan_services.h"

namespace marsolin::scanner::leftovers {

struct InstalledAppEntry {
  std::string display_name;                // as registered, never empty
  std::vector<std::string> folder_keys;    // lower case, sorted by bytes, unique
  std::string publisher;                   // empty when not registered
  std::vector<std::string> install_paths;  // InstallLocation, then the paths the other values name
  std::optional<std::string> install_location;
};

struct InstalledAppMap {
  std::vector<InstalledAppEntry> apps;  // in reading order; one per registration
  std::map<std::string, std::vector<std::size_t>> key_index;
  std::set<std::string> known_folder_names;
  std::set<std::string> display_names;  // normalised
  std::set<std::string> history_candidates;
  std::map<std::string, std::vector<std::size_t>> display_name_tokens;
  std::map<std::string, std::string> uninstalled_tokens;  // token → history candidate
  std::map<std::string, std::string> portable_apps;       // lower name → name on disk
};

// The absolute path a registered value names (quoted or the first word,
// icon index ",0" dropped); none when it names no path on a drive.
std::optional<std::string> path_named_by_value(std::string_view value);

// One program of the uninstall keys; none without a display name.
std::optional<InstalledAppEntry> installed_app_entry(const RegisteredValues& values);

// The three uninstall locations' programs, in reading order.
std::vector<RegisteredValues> read_registered_programs();

// Program Files (both), ProgramData, LocalAppData\Programs, LocalAppData,
// RoamingAppData: each when it can be found.
std::vector<std::filesystem::path> default_portable_roots(const LeftoverScanServices& services);

// Folders directly in the roots (sorted, doubles dropped) that hold an .exe
// in themselves or one level down, unless their name is a program's key, a
// generic word or starts with ".": lower name → name on disk.
std::map<std::string, std::string> portable_inventory(std::vector<std::filesystem::path> roots,
                                                      const std::set<std::string>& program_keys);

// Builds the map from what the services read, and brings the install
// history up to date. Never fails: what cannot be read is left out.
InstalledAppMap build_installed_app_map(const LeftoverScanServices& services);

// The parts of a build that read nothing, for a map made of given programs,
// inventory and history.
InstalledAppMap assemble_installed_app_map(std::vector<InstalledAppEntry> apps,
                                           std::map<std::string, std::string> portable_apps);
void add_history(InstalledAppMap& map, const std::set<std::string>& history);

// The look-ups of the rules; callers pass lower-case names.
std::optional<std::string> app_for_folder_key(const InstalledAppMap& map, std::string_view name);
std::optional<std::string> installed_app_for_name(const InstalledAppMap& map, std::string_view name);
std::optional<std::string> uninstalled_app_for_name(const InstalledAppMap& map, std::string_view name);

}  // namespace marsolin::scanner::leftovers
