#include "scanner/leftovers/folder_facts.h"

#include <windows.h>

#include <optional>

#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/leftovers/vocabulary.h"

namespace marsolin::scanner::leftovers {
namespace {

// Where a walk of the path starts: the path, or the folder its own link
// leads to, since the walker never enters a link root.
std::optional<std::filesystem::path> walk_start(const std::filesystem::path& path) {
  return platform::folder_behind(path);
}

}  // namespace

FolderProfile profile_folder(const std::filesystem::path& folder) {
  FolderProfile profile;
  auto start = walk_start(folder);
  if (!start) return profile;
  platform::WalkVisitor v;
  v.entry = [&profile](const platform::WalkEntry& e) {
    if (!e.is_file()) return platform::WalkStep::enter;
    profile.total_size += e.size;
    ++profile.file_count;
    std::string name = platform::lower_full(e.utf8_name());
    if (is_loose_leftover_extension(name_extension_lower(name))) ++profile.executable_count;
    if (name.starts_with("uninst") && name.ends_with(".exe")) profile.has_uninstaller = true;
    return platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.max_depth = 4;
  platform::walk(*start, v, options);
  return profile;
}

std::uint64_t leftover_folder_size(const std::filesystem::path& folder) {
  auto start = walk_start(folder);
  if (!start) return 0;
  std::uint64_t total = 0;
  platform::WalkVisitor v;
  v.entry = [&total](const platform::WalkEntry& e) {
    if (e.is_file()) total += e.size;
    return platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::walk(*start, v);
  return total;
}

std::vector<LeftoverRoot> leftover_scan_roots(const LeftoverScanServices& services) {
  std::vector<LeftoverRoot> roots;
  auto local = services.local_app_data ? services.local_app_data() : platform::local_app_data();
  if (local) {
    roots.push_back({*local, LeftoverSource::LocalAppData});
    auto low = local->parent_path() / L"LocalLow";
    if (platform::path_exists(low)) roots.push_back({low, LeftoverSource::LocalLowAppData});
  }
  auto roaming = services.roaming_app_data ? services.roaming_app_data() : platform::roaming_app_data();
  if (roaming) roots.push_back({*roaming, LeftoverSource::RoamingAppData});
  // Always drive C, as the leftovers of the system drive are what the scan is for.
  std::filesystem::path program_data = services.program_data.value_or(std::filesystem::path(L"C:\\ProgramData"));
  if (platform::path_exists(program_data)) roots.push_back({program_data, LeftoverSource::ProgramData});
  return roots;
}

std::vector<std::string> leftover_cleanup_roots() {
  std::vector<std::string> out;
  for (const auto& root : leftover_scan_roots()) out.push_back(platform::to_utf8(root.path.native()));
  return out;
}

bool is_regular_file_entry(std::string_view path) {
  auto facts = platform::entry_facts(std::filesystem::path(platform::to_wide(path)));
  return facts && !facts->is_link() && !(facts->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_within_cleanup_roots(std::string_view path, const std::vector<std::string>& roots) {
  return within_cleanup_roots(path, roots, is_regular_file_entry(path));
}

}  // namespace marsolin::scanner::leftovers
