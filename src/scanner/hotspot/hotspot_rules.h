#pragma once
// What a measured folder is in the user's terms (cache, program folder,
// protected, area of the disk) and the name tests that the scans and walks
// share. Pure functions of paths and totals: no file system, no OS headers.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scanner/hotspot/hotspot_records.h"

namespace marsolin::scanner::hotspot {

// Folder key (parent) to its measured sub-folders, each list largest first.
using ChildMap = std::unordered_map<std::string, std::vector<HotspotCandidate>>;

// Lower-cases for matching against the lower-case ASCII markers: gives the
// same matches as full Unicode lower-casing (only two non-ASCII letters
// lower-case into ASCII, and both are mapped).
std::string lower_for_match(std::string_view text);

// ASCII-only case-insensitive equality of whole names.
template <class Ch>
bool equals_ascii_ci(std::basic_string_view<Ch> name, std::string_view ascii) {
  if (name.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<std::uint32_t>(name[i]);
    auto a = static_cast<std::uint32_t>(static_cast<unsigned char>(ascii[i]));
    if (c >= 'A' && c <= 'Z') c += 32;
    if (a >= 'A' && a <= 'Z') a += 32;
    if (c != a) return false;
  }
  return true;
}

// A UTF-16 name with an unpaired surrogate is not text and matches no rule.
bool is_valid_name(std::wstring_view name);
inline bool is_valid_name(std::string_view) { return true; }  // already text

inline constexpr std::string_view k_system_store_dir_names[] = {"winsxs",      "packages",    "assembly", "installer",
                                                                "driverstore", "windowsapps", "catroot"};
inline constexpr std::string_view k_windows_core_dir_names[] = {"windowsapps", "driverstore", "assembly",
                                                                "system32",    "syswow64",    "winsxs"};

template <class Ch, std::size_t N>
bool name_in(std::basic_string_view<Ch> name, const std::string_view (&list)[N]) {
  if (name.empty() || !is_valid_name(name)) return false;
  for (auto entry : list) {
    if (equals_ascii_ci(name, entry)) return true;
  }
  return false;
}

// The folder-size walk leaves these out with everything below them: names
// beginning with "$", hidden dot names (not "." and ".."), and System Volume
// Information.
template <class Ch>
bool is_system_volume_information(std::basic_string_view<Ch> name) {
  if (name.empty() || !is_valid_name(name)) return false;
  if (name.front() == Ch('$')) return true;
  if (name.front() == Ch('.')) return !(name.size() == 1 || (name.size() == 2 && name[1] == Ch('.')));
  return equals_ascii_ci(name, "System Volume Information");
}

template <class Ch>
bool is_system_store_dir_name(std::basic_string_view<Ch> name) {
  return name_in(name, k_system_store_dir_names);
}
template <class Ch>
bool is_windows_core_dir_name(std::basic_string_view<Ch> name) {
  return name_in(name, k_windows_core_dir_names);
}
inline bool is_system_store_dir_name(const std::string& name) {
  return is_system_store_dir_name(std::string_view(name));
}
inline bool is_windows_core_dir_name(const std::string& name) {
  return is_windows_core_dir_name(std::string_view(name));
}

// First-level folders of a drive that the whole-drive walk never enters.
bool is_skipped_top_level_name(std::string_view name);

bool is_protected_hotspot_path(std::string_view path);

HotspotFolder classify_hotspot_folder(std::string_view path, const FolderTotals& totals, std::uint8_t depth,
                                      bool whole_drive);

// AppData folders worth listing: at least `threshold` bytes, not a Windows
// housekeeping folder, 1..depth_limit+1 components below the AppData root.
// Returns the depth, or 0 when the folder is no candidate.
std::uint8_t appdata_candidate_depth(std::string_view path, const FolderTotals& totals, std::string_view appdata_root,
                                     std::size_t depth_limit, std::uint64_t threshold);

// The AppData candidates of a walk's folder map, in map order.
std::vector<HotspotCandidate> appdata_candidates(const FolderSizeMap& folders, std::string_view appdata_root,
                                                 std::size_t depth_limit, std::uint64_t threshold);

bool is_appdata_child_at_depth(const HotspotCandidate& candidate, std::string_view folder, std::uint8_t depth);

// The whole-drive result's nesting: the first three children within the
// depth limit, each with its own, down to the limit.
std::vector<HotspotFolder> build_hotspot_children(std::string_view folder, std::uint8_t limit, const ChildMap& children,
                                                  bool whole_drive);

}  // namespace marsolin::scanner::hotspot
