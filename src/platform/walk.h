#pragma once
// The program's one directory walker (FindFirstFileExW, basic information,
// large fetch). It never follows a link: a reparse point that is a name
// surrogate or of an unknown tag (a junction, a symbolic link, a mount
// point, and under Wine a host symlink, whose tag reads 0) is reported as a
// link and never entered, so no measure, copy,
// clear or delete can leave the tree it was given. Long paths work: the
// walker talks to Win32 in the extended-length form and reports full paths
// without the prefix.
//
// A name the volume holds that cannot be one path component ("\\", "/" or
// ":" inside) is left out, logged once per walk.
//
// The visitor sees every entry (files, folders, links) and answers whether
// to descend; `leave` runs after a folder's contents, deepest first, which
// is where a delete removes the folder itself.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/links.h"

namespace marsolin::tasks {
class LoopHelpers;
}

namespace marsolin::platform {

inline constexpr std::uint32_t k_attr_readonly = 0x1;
inline constexpr std::uint32_t k_attr_hidden = 0x2;
inline constexpr std::uint32_t k_attr_system = 0x4;
inline constexpr std::uint32_t k_attr_directory = 0x10;
inline constexpr std::uint32_t k_attr_reparse_point = 0x400;

struct WalkEntry {
  std::wstring_view path;  // full path; valid only during the call
  std::wstring_view name;
  std::wstring_view relative;  // below the walk's root, e.g. "sub\file.txt"
  std::uint32_t depth = 0;     // 1 for the entries directly in the root
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;  // meaningful for reparse points only; 0 under Wine
  std::uint64_t size = 0;
  std::uint64_t creation_time = 0;  // FILETIME ticks: 100 ns since 1601
  std::uint64_t last_write_time = 0;
  std::uint64_t last_access_time = 0;

  // A name surrogate or unknown reparse point; data tags (compression,
  // deduplication, cloud placeholders) are plain files and folders.
  bool is_link() const { return platform::is_link(attributes, reparse_tag); }
  bool is_dir() const { return (attributes & k_attr_directory) != 0 && !is_link(); }
  bool is_file() const { return (attributes & k_attr_directory) == 0 && !is_link(); }
  // A link that stands for a folder (removed as a folder, never entered).
  bool is_dir_link() const { return (attributes & k_attr_directory) != 0 && is_link(); }
  std::filesystem::path fs_path() const { return std::filesystem::path(path); }
  std::string utf8_path() const;
  std::string utf8_name() const;
};

// What the visitor wants after an entry.
enum class WalkStep {
  enter,  // go on, and descend when the entry is a folder (links never)
  skip,   // go on without descending
  stop,   // end the walk now
};

enum class WalkFailureKind {
  open,    // the folder could not be listed (or the root could not be read)
  read,    // listing broke off while reading the next entry
  remove,  // remove_tree: an entry could not be removed
  create,  // copy_tree: a target folder could not be created
  copy,    // copy_tree: a file could not be copied
};

struct WalkFailure {
  WalkFailureKind kind = WalkFailureKind::open;
  std::filesystem::path path;   // the folder being listed, or the entry concerned
  std::filesystem::path other;  // copy_tree: the target of the failed step
  std::uint32_t depth = 0;      // 0: the root itself
  unsigned long code = 0;
  std::string text;  // the operating system's text for `code`
};

struct WalkOptions {
  // Entries deeper than this are not reported; folders at this depth are
  // reported but not entered.
  std::uint32_t max_depth = UINT32_MAX;
  // Polled before every entry; a set flag ends the walk as cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Folders named "System Volume Information" are neither reported nor entered.
  bool skip_system_volume_information = true;
  // walk_parallel only: worker threads; 0 picks by processor count (2 to 8).
  unsigned threads = 0;
};

struct WalkVisitor {
  std::function<WalkStep(const WalkEntry&)> entry;
  // After an entered folder's listing ended normally and its sub-folders
  // were left; never for the root, never after the walk stopped.
  std::function<void(const WalkEntry&)> leave;
  // A folder that cannot be listed or read on: `skip` passes over the rest
  // of that folder, `stop` ends the walk as failed. Without it: stop.
  std::function<WalkStep(const WalkFailure&)> failure;
};

enum class WalkEnd { completed, stopped, cancelled, failed };

// What the root turned out to be. Only a real folder is walked: a linked
// root is reported and never entered, and a file root gives no entries.
enum class RootKind { directory, link, file, missing };

struct WalkOutcome {
  WalkEnd end = WalkEnd::completed;
  RootKind root = RootKind::missing;
  std::uint32_t root_attributes = 0;
  std::optional<WalkFailure> failure;  // what ended a failed walk
  std::uint64_t skipped_failures = 0;  // failures the visitor passed over
  bool ok() const { return end == WalkEnd::completed; }
};

// Depth first, each folder in the order of its listing. The visitor runs on
// the calling thread.
WalkOutcome walk(const std::filesystem::path& root, const WalkVisitor& visitor, const WalkOptions& options = {});

// Several threads take folders from one queue: no order between folders,
// and the visitor's functions are called from several threads at once
// (they must be thread-safe). `leave` still comes after all of a folder's
// sub-folders were left. A throwing visitor stops the walk; the exception
// reaches the caller.
WalkOutcome walk_parallel(const std::filesystem::path& root, const WalkVisitor& visitor,
                          const WalkOptions& options = {});

// ---- uses built on the walker ---------------------------------------------

// One level of a folder: each entry directly in it, in the order of its
// listing, with the walker's filters (no "." or "..", no name that cannot be
// one component). A link at the folder itself is read through, as the system
// lists it; links inside are reported, never entered. `entry` answers `stop`
// to end early. Ends `failed` (with the failure) when the folder cannot be
// listed or its listing breaks off.
WalkOutcome list_folder(const std::filesystem::path& folder, const std::function<WalkStep(const WalkEntry&)>& entry,
                        const std::atomic<bool>* cancel = nullptr);

struct TreeSize {
  std::uint64_t files = 0;  // files only: folders and links are not counted
  std::uint64_t bytes = 0;
};

struct MeasureOutcome {
  TreeSize size;
  std::optional<WalkFailure> failure;  // the first folder that could not be listed or read
};

// Counts the files under a folder and their lengths; links are neither
// counted nor entered. `pass_over` (optional) drops an entry and what is
// below it. Stops at the first failure.
MeasureOutcome measure_tree(const std::filesystem::path& root,
                            const std::function<bool(const WalkEntry&)>& pass_over = {},
                            const WalkOptions& options = {});

// The lengths of the files under a folder; links are neither counted nor
// entered, and a folder that cannot be read adds nothing (the walk goes on).
std::uint64_t tree_bytes(const std::filesystem::path& root);

struct RemovalOptions {
  // Where the judge found the root to lie (links in its parents followed):
  // a root that opens anywhere else is left alone. None: where it leads
  // when it is opened.
  std::optional<std::filesystem::path> judged_root;
  // Tests only: runs between the walk's steps, with the entry about to be
  // opened (the root first, before it is looked at).
  std::function<void(const std::filesystem::path&)> between_steps;
  // Files are opened sharing nothing: one anybody else holds open (even
  // sharing delete) fails with 32 instead of being taken from under them.
  bool exclusive_files = false;
  // A walk that only reads: entries are opened to read their attributes,
  // not to delete, so a file the user may read but not delete, or one held
  // open without delete sharing, is still copied.
  bool read_only = false;
  // The plain files of each folder taken side by side on these helpers
  // (their opens and checks wait on the system); the held walk's visitor
  // is then called from several threads at once.
  tasks::LoopHelpers* file_helpers = nullptr;
};

// The code of a removal that stopped because an entry it opened no longer
// lies below the root (a folder swapped for a link mid-walk).
inline constexpr unsigned long k_left_the_root = 681;  // ERROR_STOPPED_ON_SYMLINK

// Removes a folder with everything in it, the folder itself last; a link
// anywhere inside is removed as a link and what it points to stays. A root
// that is a link is removed as a link; a file root is deleted. Read-only
// entries are made writable first. Each entry is opened relative to its
// already-open folder without following a link, checked to lie still below
// the root, and deleted through that handle. Stops at the first failure,
// which names the entry that could not be removed. A missing root is no
// failure.
std::optional<WalkFailure> remove_tree(const std::filesystem::path& root, const RemovalOptions& options = {});

// Removes one link itself, never what it points to: opened in its folder
// (which, with `options.judged_root`, must be where the judge found it)
// without following it. Refuses (ERROR_NOT_A_REPARSE_POINT) when what it
// opens is not the link but its target, as Wine's host symlinks open.
std::optional<WalkFailure> remove_link(const std::filesystem::path& link, const RemovalOptions& options = {});

// Clears read-only, hidden and system on the root and everything below it,
// each entry through a handle opened in its already-open folder (links as
// themselves, never entered). What cannot be opened is passed over; an
// entry that no longer lies below the root ends it.
std::optional<WalkFailure> clear_tree_protection(const std::filesystem::path& root, const RemovalOptions& options = {});

// Copies a folder's tree into another folder (created with its parents),
// never overwriting: a file whose name exists in the target stays as it is.
// It reads through the held walk, so nothing is read through a link: links,
// the source itself included, are not copied (each one passed over is added
// to `skipped_links` when given), and a folder swapped for a link meanwhile
// stops it with k_left_the_root. It writes relative to the target opened
// once, each file under a temporary name, flushed, then named, so a link
// planted in the target leads it nowhere else and a present name is a
// whole file. Stops at the first failure.
std::optional<WalkFailure> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                                     std::vector<std::filesystem::path>* skipped_links = nullptr);

// Windows file time to Unix seconds; 0 before 1970.
std::int64_t unix_seconds(std::uint64_t file_time);

}  // namespace marsolin::platform
