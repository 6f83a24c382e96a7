#pragma once
// Empties one folder and keeps the folder itself: everything inside is
// deleted permanently, deepest first, never following a link.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "core/json.h"
#include "core/result.h"

namespace marsolin::scanner {

struct DirectoryCleanupResult {
  std::uint64_t deleted_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t freed_size = 0;
  std::vector<std::string> errors;  // the first ten failures, "<path>: <system text>"
};
void to_json(Json& j, const DirectoryCleanupResult& r);

inline constexpr std::size_t k_max_cleanup_errors = 10;

// Whether a folder's contents may be cleared at all: never a volume root, a
// protected system location or critical file, the users folder, a profile
// root, or a folder that is a link. Error: the refusal for the page.
Result<void> check_cleanup_folder(const cleaner::CleanerServices& services, std::string_view path);

// The folder must exist, be a folder and pass `check_cleanup_folder`.
// A link inside is removed as a link (what it points to stays) and frees
// nothing; a failed entry is counted and the rest goes on.
Result<DirectoryCleanupResult> clear_folder_contents(const cleaner::CleanerServices& services, std::string_view path);

}  // namespace marsolin::scanner
