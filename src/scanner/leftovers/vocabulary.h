#pragma once
// The words the leftover features judge folder names by: folders that are
// never remains of a removed program, words that name no program, the four
// name patterns, and the path tests built on them. No <windows.h>: what the
// disk knows comes in as arguments.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::scanner::leftovers {

enum class PatternKind : std::uint8_t {
  Exact = 0,
  Prefix = 1,
  Wildcard = 2,  // "x*": begins with x; "*x": ends with x; else equality
};

struct KnownFolderPattern {
  PatternKind kind = PatternKind::Exact;
  std::string text;  // lower case
};

// System, vendor, tool and common application folders, in their fixed order.
std::vector<KnownFolderPattern> build_known_folder_patterns();
// The name, lower-cased, matches one of the patterns.
bool is_known_folder_name(const std::vector<KnownFolderPattern>& patterns, std::string_view folder_name);

// Words that never identify a program by themselves.
const std::vector<std::string_view>& generic_name_words();
bool is_generic_name_word(std::string_view token);

// Folder names that say nothing about a program ("data", "logs", "config"…).
bool is_generic_folder_name(std::string_view lower_name);

// Tokens of a lower-case text: maximal runs of letters and digits (any
// script), at least 4 bytes, no generic word, not ASCII digits only.
void add_name_tokens(std::string_view lower_text, std::set<std::string>& tokens);
// The same tokens in the order of the text (a repeated one once).
std::vector<std::string> name_tokens_in_order(std::string_view lower_text);

// The four name patterns, matched by hand: "\d" is every Unicode decimal
// digit, which std::regex cannot say.
bool matches_reverse_domain_pattern(std::string_view text);  // ^[a-z][a-z0-9]*(\.[a-z][a-z0-9]*){2,}$
bool matches_version_pattern(std::string_view text);         // ^v?\d+(\.\d+){1,3}$
bool matches_updater_pattern(std::string_view text);         // (^|[-_. ])(updater|update)([-_. ]|$)|updater$
bool matches_cache_dir_pattern(std::string_view text);       // cache|…|logs?$|temp$|tmp$

// A display name in its comparison form: lower-cased, brackets as blanks,
// version words dropped, single blanks.
std::string normalize_app_name(std::string_view name);

// The telling folder names of an install path, lower case, in path order.
std::vector<std::string> install_path_name_keys(std::string_view install_location);

// How deep below a root the virtual-disk pass looks for disks.
inline constexpr std::uint32_t k_virtual_disk_depth = 6;

// Whether the virtual-disk pass enters a folder (lower-cased name, depth
// below the walk's start: its children are depth 1).
bool virtual_disk_walk_filter(std::string_view lower_name, std::uint32_t depth);

// A path cut as the platform's path parser cuts it: the prefix ("C:",
// "\\server\share", "\\?\C:"), the root "\", each name, each "..".
// Interior "." vanish; a leading "." of a relative path stays.
std::vector<std::string> path_parts(std::string_view path);

// The last name of a path (not its prefix or root, not ".."); none without one.
std::optional<std::string> final_name(std::string_view path);
// The last name of the folder above that name; none when the path has no
// last name or its parent none.
std::optional<std::string> parent_final_name(std::string_view path);

// The lower-cased text after a name's last ".", empty without one.
std::string name_extension_lower(std::string_view name);
// A program file the scan lists when it lies loose at a root.
bool is_loose_leftover_extension(std::string_view lower_ext);
bool is_virtual_disk_extension(std::string_view lower_ext);

// Where the scan would list the path below the roots: a folder (or link) at
// a root's depth, a loose program file there, or a virtual disk in the
// folders the disk pass enters. Never with "..", never relative to ".".
bool within_cleanup_roots(std::string_view path, const std::vector<std::string>& roots, bool is_regular_file);

}  // namespace marsolin::scanner::leftovers
