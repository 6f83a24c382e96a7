#pragma once
// The user's leftover whitelist as the deletes read it: folders that must
// never be removed as remains of uninstalled programs. The file is
// "leftover_whitelist.json" in the data directory; only its reading, its
// path forms and the containment test are here.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace marsolin::scanner {

inline constexpr const char* k_leftover_whitelist_file = "leftover_whitelist.json";

struct LeftoverWhitelistEntry {
  std::string path;      // display form of the folder
  std::string added_at;  // RFC 3339, UTC
};
void to_json(Json& j, const LeftoverWhitelistEntry& e);

// "/" → "\", extended-length prefixes off, trailing "\" removed down to three
// characters, then the full Unicode lower case.
std::string normalize_whitelist_path(std::string_view path);
// The same without lower-casing: the form that is stored.
std::string whitelist_display_path(std::string_view path);

// Strict: a repeated key, a missing or mistyped field, or text after the
// value makes the file unreadable. The file and each entry may also be the
// array of their values in field order (`[1, [["C:\\A", "…"]]]`), trailing
// values with a default left out. The error is the JSON reader's text.
Result<std::vector<LeftoverWhitelistEntry>> parse_leftover_whitelist_file(std::string_view text);

// Reads `file`; a file that is not there is an empty list.
Result<std::vector<LeftoverWhitelistEntry>> load_leftover_whitelist_from(const std::filesystem::path& file);

// Replaces `file` whole with `text`. Readers in this process never hold the
// file while it is replaced; another program holding it is waited for a few
// seconds.
Result<void> replace_leftover_whitelist_file(const std::filesystem::path& file, std::string_view text);

// The path equals an entry or lies below one (compared in normal form).
bool is_path_whitelisted(const std::vector<LeftoverWhitelistEntry>& list, std::string_view path);

// The same for the path as given or where it fully leads (its own link
// followed too): entries are stored resolved, while scans and deletes meet
// the link a folder is kept through.
bool is_path_whitelisted_on_disk(const std::vector<LeftoverWhitelistEntry>& list, std::string_view path);

}  // namespace marsolin::scanner
