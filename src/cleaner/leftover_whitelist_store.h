#pragma once
// Changing the user's leftover whitelist: adding and removing entries under
// the file's lock across the program's copies, held from the read to the
// write, and writing the file whole (a sibling file renamed over it), so
// readers, who take no lock, see the old list or the new one, never half.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/leftover_whitelist.h"
#include "core/result.h"

namespace marsolin::scanner {

// The list of "leftover_whitelist.json" in `data_dir`; a missing file is empty.
Result<std::vector<LeftoverWhitelistEntry>> load_leftover_whitelist(const std::filesystem::path& data_dir);

// The folder as it is on disk (links resolved, its own letter case) joins
// the list unless an entry of the same normal form is there; the stored
// entry either way.
Result<LeftoverWhitelistEntry> add_to_whitelist(const std::filesystem::path& data_dir, std::string_view path);

// Every entry of the path's normal form leaves the list; the path is taken
// as given (not resolved, not required to exist).
Result<void> remove_from_whitelist(const std::filesystem::path& data_dir, std::string_view path);

// Removes, in place, the entries whose path has this normal form.
void remove_whitelist_path(std::vector<LeftoverWhitelistEntry>& list, std::string_view normal);

// Writes version 1 and the list, pretty-printed with a two-space indent. A
// file there that cannot be read or parsed is never written over.
Result<void> save_leftover_whitelist(const std::filesystem::path& file,
                                     const std::vector<LeftoverWhitelistEntry>& list);

// UTC as RFC 3339 with "+00:00"; a fraction only when not zero (3, 6 or 9 digits).
std::string rfc3339_utc(std::int64_t unix_nanoseconds);

}  // namespace marsolin::scanner
