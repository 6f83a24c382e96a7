#pragma once
// The duplicate finder's records and its decisions that need no file system:
// which names are candidates, which profile is searched, how files are
// grouped by size, identity and content, and how sets are ordered.
#include <cstddef>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace marsolin::scanner::duplicates {

struct DuplicateFile {
  std::string path;
  std::int64_t modified = 0;  // Unix seconds; 0 when unknown or before 1970
  std::uint64_t size = 0;
};

struct DuplicateGroup {
  std::string hash;  // SHA-256, 64 lower-case hex digits
  std::uint64_t size = 0;
  std::vector<DuplicateFile> files;  // oldest first
};

void to_json(Json& j, const DuplicateFile& f);
void to_json(Json& j, const DuplicateGroup& g);

inline constexpr std::uint64_t k_min_file_size = 1'048'576;
inline constexpr std::size_t k_max_candidates = 200'000;
inline constexpr std::size_t k_profile_sample = 500;
inline constexpr std::size_t k_read_block = 131'072;
inline constexpr std::uint32_t k_walk_depth = 5;
inline constexpr std::uint32_t k_walk_depth_below_users = 10;
inline constexpr std::string_view k_personal_folders[] = {"Documents", "Downloads", "Desktop", "Pictures", "Videos"};

// "d:", "D" and "d" name drive D; none or "" name C.
char drive_letter_of(const std::optional<std::string>& arg);

// Folders under Users that are never a person's profile.
bool is_excluded_profile_name(std::string_view name);
// Top-level folders of a drive that the search without a profile leaves out.
bool is_skipped_drive_folder_name(std::string_view name);
// A file name that may hold a user's copy: no dot name, no shortcut.
bool is_candidate_name(std::string_view name);
// Depth of the walk below each root: deeper when the roots lie directly in a
// folder named "users".
std::uint32_t walk_depth_for(std::string_view first_root);

// The profile whose listed files take most space; the first on equal sums.
std::optional<std::size_t> pick_profile(const std::vector<std::uint64_t>& sums);

// Positions of the files whose size (at least the minimum) occurs more than
// once, one list per size.
std::vector<std::vector<std::size_t>> same_size_groups(const std::vector<std::uint64_t>& sizes);

// One file per identity: a file reached by two paths (a hard link, a folder
// seen twice) keeps its first path. Positions without an identity stay.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index_high = 0;
  std::uint64_t index_low = 0;
  auto operator<=>(const FileIdentity&) const = default;
};
std::vector<std::size_t> one_per_identity(const std::vector<std::size_t>& positions,
                                          const std::vector<std::optional<FileIdentity>>& identities);

// Splits positions by a key, keeping only keys held by two or more, in the
// order each key was first seen; positions without a key are dropped.
template <class Key>
std::vector<std::vector<std::size_t>> split_by_key(const std::vector<std::size_t>& positions,
                                                   const std::vector<std::optional<Key>>& keys) {
  std::vector<std::vector<std::size_t>> out;
  std::map<Key, std::size_t> group_of;
  for (std::size_t p : positions) {
    if (!keys[p]) continue;
    auto [it, fresh] = group_of.try_emplace(*keys[p], out.size());
    if (fresh) out.emplace_back();
    out[it->second].push_back(p);
  }
  std::vector<std::vector<std::size_t>> kept;
  for (auto& group : out) {
    if (group.size() >= 2) kept.push_back(std::move(group));
  }
  return kept;
}

// Files oldest first; sets by reclaimable bytes ((files - 1) x size), most first.
void order_groups(std::vector<DuplicateGroup>& groups);

}  // namespace marsolin::scanner::duplicates
