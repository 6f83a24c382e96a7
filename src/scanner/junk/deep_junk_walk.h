#pragma once
// The deep scan's folder lists, its directory listing, and the controlled
// walk: known system and user cache folders of one drive, every file
// classified, links never followed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/event_sink.h"
#include "scanner/junk/deep_junk_records.h"

namespace marsolin::scanner::junk {

// "X:" for a letter.
std::string drive_label(char letter);

// The 26 system cache folders below a drive root ("C:\").
std::vector<std::string> deep_junk_system_cache_dirs(const std::string& drive_root);
// The profile folders: every folder entry of "<root>Users" that is no link, in listing order.
std::vector<std::string> profile_folders(const std::string& drive_root);
// The 14 top-up folders of one profile folder.
std::vector<std::string> profile_top_up_dirs(const std::string& profile);

// The path equals one of the folders or lies below one (ASCII case, "/" as "\").
bool is_under_any_root(const std::string& path, const std::vector<std::string>& roots);

// One folder's entries: files to `files`, folders to `folders` unless the
// depth left is 1; links are skipped; nothing at depth 0.
void list_directory_level(const std::string& folder, std::uint32_t depth_left, std::vector<std::string>& files,
                          std::vector<std::string>& folders);
void walk_directory_tree(const std::string& folder, std::uint32_t depth, std::vector<std::string>& files);

void collect_deep_junk_paths(const std::vector<MatchedFile>& files, std::unordered_set<std::string>& seen);

// Sorts by path and fills the record's count and size.
void finish_drive_files(DriveScan& scan);

// The controlled walk of one drive; cannot fail.
DriveScan scan_drive_deep_junk_walk(char letter, EventSink* app, std::chrono::steady_clock::time_point scan_start,
                                    const std::string& file_system, std::optional<std::string> warning);

}  // namespace marsolin::scanner::junk
