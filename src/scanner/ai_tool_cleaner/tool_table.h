#pragma once
// The AI coding and chat tools whose caches the program knows: where each
// keeps its data in the profile, which folder names are caches, and which
// paths a listing or a deletion may touch. The table is built from the
// profile's folders on every call, so nothing outlives a request.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::scanner::ai_tools {

// The profile's three base folders, read from the environment per call.
struct ProfileRoots {
  std::string home;     // USERPROFILE, else "C:\Users\Default"
  std::string local;    // LOCALAPPDATA, else home\AppData\Local
  std::string roaming;  // APPDATA, else home\AppData\Roaming
};

struct AiToolDefinition {
  std::string id;
  std::string display_name;
  std::vector<std::string> roots;
  std::vector<std::string> extra_cache_names;  // caches of this tool only
};

inline constexpr std::size_t k_max_cache_scan_depth = 4;

ProfileRoots resolve_profile_roots();
std::vector<AiToolDefinition> ai_tool_definitions(const ProfileRoots& roots);

// One of the common cache names or one of the row's own, exact and
// case-sensitive.
bool is_cache_dir_name(std::string_view name, const AiToolDefinition& tool);
// Folders the cache walk neither reports nor enters.
bool is_skipped_dir_name(std::string_view name);

// The path, as sent, ends in a cache name of some tool and lies strictly
// below one of that tool's roots; no "..", no NUL, and no link between the
// root and the last component (the root itself may be one).
bool is_managed_cache_path(const ProfileRoots& roots, std::string_view path);

// ---- parts of the scope rule without the file system ------------------------

struct PathComponent {
  std::string_view text;  // "C:", "\\server\share", "\" for the root, or a name
  std::size_t end = 0;    // where the component ends in the path text
};
// Split as the platform reads a path: "\" and "/" both separate, a drive or
// share prefix is one component and the root separator another, repeated
// and trailing separators and inner "." are dropped.
std::vector<PathComponent> path_components(std::string_view path);

}  // namespace marsolin::scanner::ai_tools
