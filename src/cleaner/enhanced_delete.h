#pragma once
// The delete engine of the junk clean-up (and of AI model files): every path
// gets an honest outcome with its logical and physical size. Recycle-bin
// items go through the shell or are removed one by one, never by emptying
// a bin the user only partly chose; other paths get a plain delete, then one
// with protection attributes cleared, then, in temporary and cache areas,
// one after taking ownership, and a file held open there is marked for the
// next start-up.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/path_judge.h"
#include "core/json.h"
#include "core/result.h"

namespace marsolin::cleaner {

struct DeleteFailureReason {
  enum class Kind { NotFound, PermissionDenied, FileLocked, SystemProtected, OutOfScope, MarkedForReboot, Other };
  Kind kind = Kind::Other;
  std::string text;  // Other only

  static DeleteFailureReason of(Kind k) { return {k, {}}; }
  static DeleteFailureReason other(std::string t) { return {Kind::Other, std::move(t)}; }
  bool operator==(const DeleteFailureReason&) const = default;
};
void to_json(Json& j, const DeleteFailureReason& r);

struct FileDeleteResult {
  std::string path;
  bool success = false;
  std::uint64_t logical_size = 0;
  std::uint64_t physical_size = 0;
  std::optional<DeleteFailureReason> failure_reason;
  bool marked_for_reboot = false;
};
void to_json(Json& j, const FileDeleteResult& r);

struct EnhancedDeleteSummary {
  std::uint64_t success_count = 0;
  std::uint64_t failed_count = 0;
  std::uint64_t reboot_pending_count = 0;
  std::uint64_t freed_physical_size = 0;
  std::uint64_t freed_logical_size = 0;
  std::uint64_t skipped_size = 0;
  std::vector<FileDeleteResult> file_results;
  bool needs_reboot = false;
  std::string summary_message;
  std::optional<std::string> warning;
};
void to_json(Json& j, const EnhancedDeleteSummary& s);

class DeleteReporter {
 public:
  virtual ~DeleteReporter() = default;
  virtual void report_start(std::uint64_t total) = 0;
  virtual void report_step(std::uint64_t processed, const EnhancedDeleteSummary& running) = 0;
};

struct EnhancedDeleteContext {
  std::mutex cluster_lock;
  std::map<std::string, std::uint32_t> cluster_cache;  // "C:\" → bytes
  std::uint32_t default_cluster_size = 4096;
  bool allow_reboot_delete = true;
  bool allow_take_ownership = false;
  // Read once per request; a scan's own list is judged as scan results.
  ProtectedPlaces places;
  JudgeOperation operation = JudgeOperation::remove;
  // Who may write where (for reboot marking) and the walk's test seam.
  CleanerServices services;
  // The shell's "empty this drive's recycle bin"; tests put a stand-in here.
  std::function<Result<void>(const std::string& root)> empty_recycle_bin;
};

// Defaults: the cluster size of C:\ (4096 when unreadable), reboot deletion
// allowed, ownership only inside allowed system caches, the real shell.
std::unique_ptr<EnhancedDeleteContext> new_enhanced_delete_context(const CleanerServices& services);

EnhancedDeleteSummary enhanced_delete_paths(EnhancedDeleteContext& ctx, const std::vector<std::string>& paths,
                                            DeleteReporter* reporter = nullptr);
FileDeleteResult delete_path_with_fallbacks(EnhancedDeleteContext& ctx, const std::string& path);

std::uint64_t logical_size_of(const std::wstring& win32_path);
std::uint32_t cluster_size_for_drive(EnhancedDeleteContext& ctx, const std::string& root);
std::uint64_t round_to_clusters(std::uint64_t size, std::uint32_t cluster);
void build_freed_summary(EnhancedDeleteSummary& summary);

// SHEmptyRecycleBinW for one root, silently; E_INVALIDARG (an empty bin) is success.
Result<void> empty_recycle_bin_drive(const std::optional<std::string>& root);
// MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT).
Result<void> mark_delete_on_reboot(const std::wstring& path);
// Marks what is left of a path for deletion at the next start: every entry
// of a folder deepest first, a folder before a file of its depth, so each is
// marked before the folder holding it; links as themselves. Answers how many
// marks took and how many failed. Nothing is marked (`refused`) when the
// path or anything in it or on its way is writable by a non-administrator.
struct RebootMarks {
  std::size_t marked = 0;
  std::size_t failed = 0;
  bool refused = false;
};
RebootMarks mark_tree_on_reboot(const std::wstring& win32, const CleanerServices& services);
// The two icacls calls of the ownership step (owner, then full control for
// the Administrators group), each acting on a link itself, never recursing.
std::pair<std::vector<std::wstring>, std::vector<std::wstring>> ownership_arguments(const std::string& canonical);
// Clears read-only, hidden and system; writes only when something changes.
Result<void> clear_protection_attributes(const std::wstring& path);

}  // namespace marsolin::cleaner
