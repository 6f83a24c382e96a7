#pragma once
// What the leftover features read of folders: where leftovers are looked
// for and may be removed, a folder's profile and size, and the roots test
// with the disk's answer whether a path is a file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/leftovers/records.h"
#include "scanner/leftovers/scan_services.h"

namespace marsolin::scanner::leftovers {

struct FolderProfile {
  std::uint64_t total_size = 0;
  std::uint32_t executable_count = 0;  // .exe .dll .sys .msi
  std::uint32_t file_count = 0;
  bool has_uninstaller = false;  // "uninst*.exe"
};

// Files down to depth 4. A link given as the path is read through (its
// target is profiled); links below are never entered.
FolderProfile profile_folder(const std::filesystem::path& folder);

// Every file length below the folder, from the listings alone; links are
// neither counted nor entered, but a link given as the path counts its
// target. A file or nothing gives 0.
std::uint64_t leftover_folder_size(const std::filesystem::path& folder);

struct LeftoverRoot {
  std::filesystem::path path;
  LeftoverSource source = LeftoverSource::LocalAppData;
};

// LocalAppData, LocalLow beside it (when it exists), RoamingAppData, and
// C:\ProgramData (when it exists); what cannot be resolved is left out.
std::vector<LeftoverRoot> leftover_scan_roots(const LeftoverScanServices& services = {});
// The same places as texts: where leftovers may be removed.
std::vector<std::string> leftover_cleanup_roots();

// The entry itself, not followed, is neither a folder nor a link.
bool is_regular_file_entry(std::string_view path);

// A direct child of a root, or an existing regular file below one.
bool is_within_cleanup_roots(std::string_view path, const std::vector<std::string>& roots);

}  // namespace marsolin::scanner::leftovers
