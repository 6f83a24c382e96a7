#pragma once
// The journal of a move or restore in progress, the one place its phase is
// written: the record as it stands, the folder the move or restore made (by
// file identity, so nothing else is ever taken for it) and every file it
// copied with the digest of the data read. Read back, it is input like the
// page's: trusted only where this program wrote it. Elevated, that means its
// digest is kept where only administrators write; unelevated, the journal in
// the data directory is enough (the user can only steer their own files).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "migration/migration_records.h"
#include "platform/content_digest.h"
#include "platform/files.h"
#include "platform/key_security.h"

namespace marsolin::migration {

struct JournalItem {
  std::string path;  // relative, UTF-8
  bool folder = false;
  std::uint64_t size = 0;
  // Files only. Written under the name of its kind ("blake3", or "sha256"
  // as older versions wrote every one), so a journal left half-way by one
  // is still checked as it was taken.
  platform::DataDigest digest;
};

struct MoveJournal {
  MigrationRecord record;  // its phase is the journal's
  std::optional<platform::FileIdentity> made;
  std::vector<JournalItem> items;
};

// Whether an id is of the form this program makes ("<digits>-<digits>"):
// only such an id names a file or folder of its own.
bool is_own_record_id(std::string_view id);

std::string journal_text(const MoveJournal& journal);
Result<MoveJournal> parse_journal(std::string_view text);

class Journals {
 public:
  // `digests`: where an elevated run keeps each journal's digest; none when
  // the program runs unelevated.
  Journals(std::filesystem::path data_dir, platform::AdminDigests* digests)
      : dir_(std::move(data_dir)), digests_(digests) {}
  std::filesystem::path file_of(std::string_view id) const;
  // Writes the journal whole, its digest kept first when elevated, under the
  // record's id: each write's replaces those of the writes before.
  Result<void> write(const MoveJournal& journal) const;
  // The journal of a record left in a phase, when it can be trusted and
  // names that record; otherwise why not, in words for the user.
  Result<MoveJournal> trusted(const MigrationRecord& record) const;
  // Once the record is settled (done, or gone): the file and its digests,
  // which go even when the file cannot.
  void remove(std::string_view id) const;
  // A forgotten record's journal stays on disk, untouched, and trusted no more.
  void untrust(std::string_view id) const;

 private:
  std::filesystem::path dir_;
  platform::AdminDigests* digests_;
};

}  // namespace marsolin::migration
