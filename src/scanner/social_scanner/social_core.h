#pragma once
// The chat-cache scan: the context every chat-app scanner starts from, how a
// scanner registers a folder, the walk of one registered folder and the scan
// of all of them into one answer.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/parallel.h"
#include "core/result.h"
#include "scanner/social_scanner/chat_rules.h"
#include "scanner/social_scanner/social_records.h"

namespace marsolin::scanner::social {

// Listings of sub-folders, kept for one scan so the searches list each
// folder once.
struct SubdirCache {
  std::mutex lock;
  std::map<std::string, std::vector<std::filesystem::path>> folders;  // by folder_key
  std::atomic<std::uint64_t> listings{0};                             // folders actually listed
};

// The context of one scan. A plain record: tests build it from fixture
// folders, drive roots included; only new_social_scanner reads the system.
struct SocialScanner {
  std::string user_profile;
  std::string local_app_data;
  std::string app_data;
  std::string documents;
  std::string user_documents;
  std::vector<std::string> drive_roots;  // "C:\" ... in letter order
  // Put before the chat programs' keys under HKEY_CURRENT_USER ("" in the
  // program; a test key of its own in tests).
  std::wstring registry_prefix;
  std::shared_ptr<SubdirCache> subdir_cache = std::make_shared<SubdirCache>();
  // Threads kept for the scan: the walks spread folders over them and the
  // searches read listings ahead on them. They start with the first use.
  // Four at most with the caller: the work is listing, which four keep busy;
  // more only wait on each other (under Wine, where a process lists one
  // folder at a time, seven helpers made the scan a tenth slower than three).
  std::shared_ptr<tasks::LoopHelpers> helpers =
      std::make_shared<tasks::LoopHelpers>(std::min(tasks::default_parallelism(), 4u) - 1);
};

using DocumentsSource = std::function<Result<std::filesystem::path>()>;

// Reads USERPROFILE, LOCALAPPDATA, APPDATA, the Documents folder (from
// `documents`; none or a failure falls back to the profile's) and which of
// C: to Z: answer.
SocialScanner new_social_scanner(const DocumentsSource& documents);

struct ScanTarget {
  std::string app_name;
  std::filesystem::path path;
  SocialCategoryId category_hint = SocialCategoryId::temp_cache;
};

// An existing folder, a link to one counting as one.
bool is_directory_followed(const std::filesystem::path& path);

// Appends a target when `path` is an existing folder and no target of the
// same app and hint has its key.
void add_scan_target(std::vector<ScanTarget>& targets, std::string_view app_name, const std::filesystem::path& path,
                     SocialCategoryId hint);
// Appends `path` when it is an existing folder whose key is not listed yet.
void push_unique_dir(std::vector<std::filesystem::path>& dirs, const std::filesystem::path& path);

// chat_path_key of a path.
std::string chat_folder_key(const std::filesystem::path& path);

// A Windows system folder by its last component (ASCII case ignored); false
// for a drive root.
bool is_system_folder_name(const std::filesystem::path& path);

// The sub-folders of `folder` (links to folders included), in listing
// order; an unreadable folder has none. Remembered for the rest of the scan.
std::vector<std::filesystem::path> cached_subdirectories(const SocialScanner& scanner,
                                                         const std::filesystem::path& folder);
// Lists folders a search is about to list, side by side, into the cache:
// under Wine a listing is mostly waiting for the server, and several
// listings wait together.
void read_ahead_subdirectories(const SocialScanner& scanner, std::span<const std::filesystem::path> folders);

struct TargetFiles {
  std::vector<SocialFile> files;
  std::uint64_t directory_count = 0;
  // chat_path_key of each file, in the order of `files`: the walk lower-cases
  // every path for the rules anyway, so the merge takes its keys from here.
  std::vector<std::string> keys;
};

// Walks one target folder: files classified, links skipped, folders under
// `scanned_root_keys` (chat_path_key of targets already walked) left out,
// 15 levels deep at most. The top levels' sub-folders are spread over
// `helpers`, which one scan keeps for all its targets.
TargetFiles collect_target_files(const std::filesystem::path& folder, const std::string& app_name,
                                 SocialCategoryId hint, std::uint32_t depth,
                                 const std::vector<std::string>& scanned_root_keys, tasks::LoopHelpers& helpers);

// LINE and WhatsApp: fixed folders and their packaged (Store) editions.
void add_line_targets(const std::filesystem::path& folder, std::vector<ScanTarget>& targets);
void add_whatsapp_targets(const std::filesystem::path& folder, std::vector<ScanTarget>& targets);
std::vector<ScanTarget> scan_line(const SocialScanner& scanner);
std::vector<ScanTarget> scan_whatsapp(const SocialScanner& scanner);

struct AppScanner {
  std::string_view display_name;
  std::function<std::vector<ScanTarget>(const SocialScanner&)> scan;
};

// The chat-app scanners in the order the scan runs them.
std::span<const AppScanner> app_scanners();

// Runs the scanners in order, walks every target deepest first and sums up.
SocialScanResult scan_with(const SocialScanner& scanner, std::span<const AppScanner> scanners);
SocialScanResult scan_all(const SocialScanner& scanner);

}  // namespace marsolin::scanner::social
