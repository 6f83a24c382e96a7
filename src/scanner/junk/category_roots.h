#pragma once
// Where each junk category looks for files: its scan roots, its file-name
// patterns, and the expansion of a root into the existing paths it stands
// for on this machine (variables resolved, wildcards expanded, missing
// paths dropped).
#include <filesystem>
#include <string>
#include <vector>

#include "scanner/junk/categories.h"

namespace marsolin::scanner::junk {

struct ScanRoot {
  enum class Kind { Path, Env, EnvGlob, SystemDrive };
  Kind kind = Kind::Path;
  std::string variable;  // Env, EnvGlob
  std::string relative;  // sub-path or pattern; the fixed path for Path
};

std::vector<ScanRoot> category_scan_roots(CleanupCategory c);
std::vector<std::string> category_file_patterns(CleanupCategory c);

// Existing paths only; never fails.
std::vector<std::filesystem::path> expand_scan_root(const ScanRoot& root);

// The path's attributes can be read, following links (a file or a folder).
bool path_exists_following_links(const std::filesystem::path& path);

// "<letter>:\" exists and is a folder.
bool drive_root_exists(char letter);

}  // namespace marsolin::scanner::junk
