#pragma once
// The steps a folder move, its restore and the recovery after a crash share,
// each in the room of its own kind: the copy that carries a file's facts and
// digest (tree_copy.cpp), what stands at a path and where it leads
// (folder_places.cpp), the journal's phases (here), the move
// (folder_move.cpp), the restore (folder_restore.cpp) and the recovery
// (move_recovery.cpp). Only those files include this, and it brings what
// they all use.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cleaner/path_judge.h"
#include "core/log.h"
#include "core/parallel.h"
#include "core/result.h"
#include "core/strfmt.h"
#include "migration/folder_move.h"
#include "migration/migration_records.h"
#include "migration/move_journal.h"
#include "migration/protected_sources.h"
#include "platform/case_fold.h"
#include "platform/content_digest.h"
#include "platform/error.h"
#include "platform/file_digest.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/held_copy.h"
#include "platform/held_walk.h"
#include "platform/kept_extras.h"
#include "platform/kept_facts.h"
#include "platform/long_path.h"
#include "platform/path_compare.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::migration::steps {

namespace fs = std::filesystem;
using platform::to_utf8;
using platform::to_wide;
// Every step logs under the migration command's name.
inline const diag::Logger g_log("varnwick_lib::commands::migration");
// The kind of every digest a copy or check takes now: each file is read
// twice while it is copied, and SHA-256 was most of a large file's time.
// A journal says the kind of each of its digests, so older ones still check.
inline constexpr platform::DigestKind k_data_digest = platform::DigestKind::blake3;
// Helper threads of a tree's copy or removal: mostly waiting on the disk
// and the system, so more than the processors.
inline constexpr unsigned k_copy_helpers = 7;

// --- tree_copy.cpp: the copy ---
std::string text_of(const fs::path& p);
std::string join(const std::vector<std::string>& names, std::string_view sep);
std::string problem_text(const platform::WalkFailure& f);
std::optional<std::string> give_folder_facts(const fs::path& root, const TreeList& list, const Carry& carry);
std::optional<std::string> carry_streams(const fs::path& from, const fs::path& to, ListedItem& item);
// Whether a file is still as its item says: size and write time, and the
// change time where a copy read it (a listing alone has none).
bool still_as_read(const platform::HeldStamp& now, const ListedItem& item);
// A folder held open for a copy to write into, shared by the files pending in it.
using HeldFolderRef = std::shared_ptr<const platform::HeldFolder>;
Result<HeldFolderRef> hold_target(const fs::path& to);
// A folder's kept facts (and permissions, where carried) through its handle.
std::optional<std::string> give_facts_through(const platform::HeldFolder& folder, const ListedItem& item,
                                              const Carry& carry);
// `name_taken`: set when it failed only because something holds the name.
std::optional<std::string> copy_whole_into(const fs::path& from, const HeldFolderRef& into, std::wstring name,
                                           ListedItem& item, const Carry& carry, bool* name_taken = nullptr);

// The digest of each file named, of the kind beside it (an empty path:
// none), read side by side: reading and hashing is most of a check, and a
// large file should not wait for the others.
std::vector<std::optional<Result<platform::DataDigest>>> digests_side_by_side(
    const std::vector<std::pair<fs::path, platform::DigestKind>>& files);
// What a volume without named streams or permissions would drop, and where.
struct Loss {
  std::string what;
  std::string where;
};
// The deepest part of a path that exists: where a folder not yet made would lie.
fs::path existing_part(const fs::path& path);
// What a copy from `from` into `to` carries, or what it would lose and where,
// in words made by `refusal` from the file system's name and the loss.
Result<Carry> carry_between(const fs::path& from, const fs::path& to, const MoveServices& services,
                            const std::function<std::string(const std::string&, const Loss&)>& refusal,
                            std::vector<SystemLink> system_links);
// What a tree holds now, listed as a copy lists it; a link inside stops it.
Result<TreeList> list_of(const fs::path& root, const Carry& carry);

// --- folder_places.cpp: what stands at a path, and where it leads ---
std::string place_of(const fs::path& path);
std::string entry_place_of(const fs::path& path);
// Nothing at all at the path, not even a link: only "not found" counts.
bool nothing_at(const fs::path& path);
// The folder a journal says its move or restore made, and nothing else
// standing at that path.
bool made_here(const fs::path& path, const std::optional<platform::FileIdentity>& made);
void remove_made_tree(const fs::path& path, cleaner::JudgeOperation op, const cleaner::ProtectedPlaces& places);
std::optional<std::string> earlier_move_inside(const std::string& tree, const std::vector<MigrationRecord>& records,
                                               std::string_view except_id);
// What one walk of a tree finds: its links (the first few by path, and how
// many) and the bytes of its files, so a move walks its source once for both.
struct LinksInside {
  std::vector<std::string> first;
  std::size_t count = 0;
  std::uint64_t bytes = 0;
};
const SystemLink* carried_link(const std::vector<SystemLink>& carried, std::wstring_view relative);
LinksInside links_inside(const fs::path& root, const std::vector<SystemLink>& carried);
std::string links_text(const LinksInside& links);
std::optional<std::string> make_system_link(const Carry& carry, const fs::path& at, const SystemLink& link);
bool link_leads_to(platform::DirectoryLinks& links, const fs::path& link, const fs::path& target);
Result<void> make_checked_link(platform::DirectoryLinks& links, const fs::path& link, const fs::path& target);

// --- folder_move.cpp: the move ---
inline constexpr std::string_view k_busy = k_moves_busy;
std::optional<platform::FileLock> take_volume_lock(const fs::path& source);
// Puts back from the moved copy what the removal took, never over
// anything: a name taken meanwhile keeps what stands there, and the moved
// copy goes beside it under a name of its own (each one named in `beside`).
// Goes on past every failure, so all it can put back is back; answers the
// failures, none when every taken item is back whole.
std::optional<std::string> put_back(const fs::path& source, const fs::path& target, const TreeList& list,
                                    const std::set<std::wstring>& taken, const Carry& carry,
                                    std::vector<std::string>* beside = nullptr);

// --- folder_restore.cpp: the restore ---
std::optional<fs::path> staging_of(const std::string& source, const std::string& id);
std::optional<std::string> remove_copied(const std::string& target_text, const TreeList& list,
                                         const MoveServices& services, bool past_what_stays = false);
struct LateWrites {
  std::vector<std::string> changed;
  std::vector<std::string> not_carried;
};
LateWrites carry_in_late_writes(const fs::path& target, const fs::path& source, TreeList& list, const Carry& carry);
std::optional<std::string> cleanup_text(const std::string& target, const LateWrites& late,
                                        const std::optional<std::string>& left);

// --- move_recovery.cpp: the recovery ---
InterruptedMove finish_one(MigrationRecord record, const MoveServices& services);

// A move's or restore's phases, each written to its journal before the
// record: the journal is what a recovery trusts.
class Phases {
 public:
  Phases(const MoveServices& services, MigrationRecord& record)
      : journals_(services.data_dir, services.digests),
        records_(services.data_dir, services.digests),
        record_(record) {}
  std::optional<platform::FileIdentity> made;
  TreeList const* items = nullptr;

  // A new record: its journal, then the record itself.
  Result<void> begin() {
    if (auto written = journals_.write(journal()); !written) return written;
    return records_.add(record_);
  }
  Result<void> set(MovePhase phase) {
    record_.phase = phase;
    if (auto written = journals_.write(journal()); !written) return written;
    return records_.set_phase(record_);
  }
  // Done: the record (its digest kept first), then its journal goes.
  Result<void> settle() {
    record_.phase = MovePhase::done;
    auto saved = records_.set_phase(record_);
    if (saved) journals_.remove(record_.id);
    return saved;
  }
  Result<void> forget() {
    auto removed = records_.remove(record_.id);
    if (removed) journals_.remove(record_.id);
    return removed;
  }

 private:
  MoveJournal journal() const {
    MoveJournal j{record_, made, {}};
    if (items != nullptr) {
      for (const auto& item : *items) {
        if (item.link) continue;
        j.items.push_back(
            {platform::to_utf8(item.relative), item.folder, item.size, item.digest.value_or(platform::DataDigest{})});
      }
    }
    return j;
  }
  Journals journals_;
  MigrationRecords records_;
  MigrationRecord& record_;
};

}  // namespace marsolin::migration::steps
