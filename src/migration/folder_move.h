#pragma once
// Moving a folder to another drive behind a directory junction, and moving
// it back. Every step that can lose data checks first and undoes its own
// work when a later step fails; an answer that cannot put things back says
// where the data is.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/path_judge.h"
#include "core/result.h"
#include "migration/migration_records.h"
#include "migration/system_links.h"
#include "platform/content_digest.h"
#include "platform/file_lock.h"
#include "platform/held_walk.h"
#include "platform/junctions.h"
#include "platform/kept_extras.h"
#include "platform/kept_facts.h"
#include "platform/key_security.h"
#include "platform/object_security.h"

namespace marsolin::migration {

struct MigrationResult {
  std::uint64_t moved_bytes = 0;
  std::string target;  // as the caller sent it
  bool junction_created = true;
};

struct RestoreMigrationResult {
  std::uint64_t restored_bytes = 0;
  std::optional<std::string> cleanup_warning;
};

struct MoveServices {
  std::filesystem::path data_dir;  // where the records live
  platform::DirectoryLinks* links = nullptr;
  cleaner::ProtectedPlaces places;  // the judge's places, the data directory among them
  // Runs between the verified, flushed copy and the first removal of what
  // it copied: the source of a move, the moved copy of a restore (tests).
  std::function<void()> before_source_removal;
  // Told of each copied file just before its data is put on disk (tests
  // watch the order); an error stands for a flush that failed.
  std::function<Result<void>(const std::filesystem::path&)> flush;
  // Whether a move may take the source (as judged), asked before any step;
  // none: the caller has already decided. A source where only
  // administrators write is refused before unless HKLM names it.
  std::function<bool(const std::filesystem::path& source)> offered;
  // What a volume holds, asked of an existing path (tests); none: the real volume.
  std::function<Result<platform::VolumeHolds>(const std::filesystem::path&)> volume_holds;
  // The named streams the check before a move sees (tests); none: the real ones.
  std::function<Result<std::vector<std::wstring>>(const std::filesystem::path&)> stream_names;
  // The attributes the check before a move sees (tests: Wine keeps no
  // not-content-indexed bit); none: the real ones.
  std::function<Result<platform::KeptFacts>(const std::filesystem::path&)> kept_facts;
  // The owner and list of the folder a copy takes (tests); none: the real ones.
  std::function<Result<platform::AccessFacts>(const std::filesystem::path&)> access_facts;
  // Elevated: where each journal's digest is kept, only administrators
  // writing there; none when unelevated.
  platform::AdminDigests* digests = nullptr;
  // Tests: called after each step that changes the disk, with its name and
  // the path it wrote or removed; one that throws stands for the process
  // dying there.
  std::function<void(std::string_view step, const std::filesystem::path& at)> at_step;
};

// What a copy carries besides bytes, attributes and times: each only where
// both volumes hold it (a tree with any is refused before a copy that could not).
struct Carry {
  bool streams = false;
  bool security = false;
  // The top folder is one only administrators change: its whole list goes
  // as its own and protected, and Administrators own it.
  bool locked_top = false;
  // The system's own links directly in the top folder, made again as links
  // through `links`; any other link is passed over.
  std::vector<SystemLink> system_links;
  platform::DirectoryLinks* links = nullptr;
  // How closely the volume written to keeps attributes and times: the copy
  // is compared at its steps.
  platform::Keeping keeping;
  // As MoveServices' own: told of each flush before it is made.
  std::function<Result<void>(const std::filesystem::path&)> flush;
  // What the judge protects, for removing a file the copy could not finish;
  // none: the fixed places only.
  const cleaner::ProtectedPlaces* places = nullptr;
  std::function<void(std::string_view step, const std::filesystem::path& at)> at_step;  // as MoveServices' own
};

// Every folder and file a copy took, in the order of the walk (a folder
// before what it holds), with what each was when copied: a file's size, and
// the attributes and times the copy keeps for both, and its named streams
// and own permissions where the copy carried them.
struct ListedItem {
  std::wstring relative;
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t write_time = 0;
  std::uint32_t attributes = 0;  // the kept bits only
  std::uint64_t creation_time = 0;
  platform::NamedStreams streams;
  platform::ExplicitSecurity security;
  std::optional<SystemLink> link;  // a carried link (not a folder)
  // A copied file's data as it was read while copying: every copy of it is
  // checked against this before the other side goes.
  std::optional<platform::DataDigest> digest;
  // A copied file's last change as read through the handle that read its
  // data: an edit that puts size and times back still moves it.
  std::uint64_t change_time = 0;

  platform::HeldStamp stamp() const { return {size, write_time, change_time}; }
};
using TreeList = std::vector<ListedItem>;

// The bytes of the files under a folder (a link at the path itself is
// followed, links below never); unreadable parts count nothing.
std::uint64_t dir_size(const std::filesystem::path& path);
// A name surrogate (or a tag unknown to us) at the path itself.
bool is_junction(const std::filesystem::path& path);
// The executables lying directly in the folder whose programs run.
std::vector<std::string> find_processes_using_folder(const std::filesystem::path& folder);
// The programs whose image path begins with the folder's text (case folded).
std::vector<std::string> find_processes_below(const std::string& folder);
// Whether a name is one a copy writes under before the file is whole.
bool is_partial_copy_name(std::wstring_view name);
// Copies a tree into a folder, never overwriting; links inside are passed
// over. Every file and folder, the top one too, keeps its attributes, its
// creation and last-write times and what `carry` names; the top one's are
// checked here. Each file is written under a temporary name and takes its
// own only once whole and flushed, so a name present after a crash is a
// whole file.
Result<TreeList> copy_dir_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                               const Carry& carry = {});
// The first listed item that `root` lacks (a file also when its size
// differs, either also when its kept attributes, times or carried streams
// and permissions differ); none when all are there. File data is not read
// again: the copier read each file back through the handle that wrote it.
std::optional<std::string> missing_item(const std::filesystem::path& root, const TreeList& list,
                                        const Carry& carry = {});

// The answer when another move or restore holds the data directory.
inline constexpr std::string_view k_moves_busy = "另一个窗口正在迁移或恢复文件夹，请等它完成后再试";
// One move or restore at a time for a data directory, across every copy of
// the program in every session; none when another holds it. The thread
// that holds it may take it again.
std::optional<platform::FileLock> take_move_lock(const std::filesystem::path& data_dir);

Result<MigrationResult> migrate_directory(const std::string& source, const std::string& target,
                                          const std::optional<std::string>& kind, const MoveServices& services);
// Before anything is touched, a record left in a phase is finished or undone.
Result<RestoreMigrationResult> restore_migration(const std::string& id, const MoveServices& services);

// What became of a record a move or restore left in a phase when it died.
struct InterruptedMove {
  std::string id;
  std::string source;
  std::string target;
  // Settled: the junction leads to the data and the record is done, or the
  // move or restore was undone or finished and the record is gone. Not
  // settled: nothing more was done than the text says, and the record stays.
  bool settled = false;
  bool linked = false;  // the record stands, done, behind its junction
  std::string text;
};

// The user's "forget": the record leaves the list and nothing on disk is
// touched. One left in a phase goes only when the recovery does not trust
// its journal (and so acts on nothing of it), and not while a move or
// restore runs, whose record it may be.
Result<void> forget_migration_record(const std::string& id, const std::filesystem::path& data_dir,
                                     platform::AdminDigests* digests);

// Whether a record is left in a phase (read without the lock; a file that
// cannot be read counts as one, so the recovery reads it and says why).
bool moves_left_in_a_phase(const std::filesystem::path& data_dir);

// Finishes or undoes every record left in a phase (at start); nothing when
// another process is moving or restoring right now.
// `progress` is told as each record is taken up (ended false) and as it ends.
std::vector<InterruptedMove> finish_interrupted_moves(
    const MoveServices& services, const std::function<void(const InterruptedMove&, bool ended)>& progress = {});

}  // namespace marsolin::migration
