#pragma once
// The programs Windows registers in its uninstall keys, as the
// installed-programs screen lists them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "installed_apps/program_rules.h"
#include "installed_apps/uninstall_registry.h"

namespace marsolin::installed_apps {

struct InstalledProgram {
  std::string id;                // the key's name under its location
  std::string name;              // DisplayName, trimmed
  std::string publisher;         // as stored
  std::string install_location;  // as stored, untrimmed
  std::uint64_t estimated_size = 0;
  std::string uninstall_string;  // as stored, untrimmed
  bool is_protected = false;
  bool stale = false;
  std::string category;
};
void to_json(Json& j, const InstalledProgram& p);

// The real disk: existence by metadata, files as files.
const PathProbe& disk_probe();

// Bounded: 4,000 files, files down to three folder levels; links are
// neither counted nor entered.
inline constexpr std::uint64_t k_size_walk_max_files = 4000;
std::uint64_t bounded_folder_size(const std::filesystem::path& folder);

// Every listed program of the three locations, sorted by name (bytes), one
// row per name (ASCII case aside). Never fails: what cannot be read is left out.
std::vector<InstalledProgram> list_installed_programs(UninstallRegistry& registry);

}  // namespace marsolin::installed_apps
