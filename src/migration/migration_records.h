#pragma once
// The migration records: one per completed folder move, the only way back,
// in "migration_records.json" of the data directory. Nothing is kept in
// memory: every operation reads the file anew and writes it whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace marsolin::platform {
class AdminDigests;
}

namespace marsolin::migration {

inline constexpr std::string_view k_records_file = "migration_records.json";

// Where a move or restore stood when its record was last written: each
// destructive step is preceded by its phase, so one that died half-way can
// be finished or undone at the next start. Done records carry none.
enum class MovePhase { done, moving, removing_source, linking, restoring };

std::string_view phase_text(MovePhase phase);

struct MigrationRecord {
  std::string id;
  std::string kind;
  std::string name;
  std::string source;
  std::string target;
  std::uint64_t size = 0;
  std::int64_t migrated_at = 0;
  std::string status = "ok";
  MovePhase phase = MovePhase::done;  // written as "phase" only when not done
};

Json record_json(const MigrationRecord& r);
// One record as the file holds it, as strictly as the file is read.
Result<MigrationRecord> record_from_json(const Json& r);

// The file's text for these records, as written (no line break at the end).
std::string records_text(const std::vector<MigrationRecord>& records);
// Strict about the records, lenient about keys it does not know.
Result<std::vector<MigrationRecord>> parse_records(std::string_view text);

// The text a settled record's digest is taken over: what a restore acts on
// (its id and both paths), never its state or labels, which change.
std::string settled_text(const MigrationRecord& record);

class MigrationRecords {
 public:
  // `digests`: elevated, where the digest of each settled record is kept, as
  // the journals' are; none when the program runs unelevated.
  explicit MigrationRecords(std::filesystem::path data_dir, platform::AdminDigests* digests = nullptr)
      : dir_(std::move(data_dir)), digests_(digests) {}
  std::filesystem::path file() const;

  // No file gives no records; one that cannot be read or parsed is an error.
  Result<std::vector<MigrationRecord>> load() const;
  // A file there that cannot be read or parsed is never written over (the
  // save fails): it may be the only way back.
  Result<void> save(const std::vector<MigrationRecord>& records) const;
  // Under the file's lock across the program's copies: loads, lets `edit`
  // change the records, and saves when it answers true.
  Result<void> change(const std::function<bool(std::vector<MigrationRecord>&)>& edit) const;
  // Appends; an earlier record of the same source stays until `supersede`,
  // since it may be the only note of where that source's data lies.
  Result<void> add(const MigrationRecord& record) const;
  // Once the record's move is final: drops the other records of its source
  // (byte for byte) whose target is gone or is this record's own; one whose
  // data may still lie elsewhere stays listed. Success without writing when
  // none is dropped.
  Result<void> supersede(const MigrationRecord& record) const;
  // Writes the record's phase and size over those of the stored record with
  // its id; fails when there is none. A record settling (done) has its
  // digest kept first: a done record on disk without it is not restored.
  Result<void> set_phase(const MigrationRecord& record) const;
  // Success also when no record has the id (nothing is written then).
  Result<void> remove(std::string_view id) const;
  // The user's "forget": as `remove`, but a record left in a phase is
  // refused while `trusted` says the recovery would act on it (none: always):
  // it is then the only note of a move or restore that did not end.
  Result<void> forget(std::string_view id, const std::function<bool(const MigrationRecord&)>& trusted = {}) const;
  // Whether a settled record may be acted on: elevated, only while its
  // digest is kept; unelevated, always (the user steers only their own files).
  bool settled_is_kept(const MigrationRecord& record) const;
  // The records with their targets' state brought up to date ("ok" or
  // "broken"); the file is rewritten only when a state changed.
  Result<std::vector<MigrationRecord>> list_with_status() const;

 private:
  // Drops the digests of records no longer in the file.
  void drop_digests(const std::vector<MigrationRecord>& gone) const;

  std::filesystem::path dir_;
  platform::AdminDigests* digests_;
};

// A new record: id "<unix ms>-<pid>", kind "data" when none was given, the
// source's last component as its name.
MigrationRecord new_migration_record(const std::optional<std::string>& kind, const std::string& source,
                                     const std::string& target, std::uint64_t size);

}  // namespace marsolin::migration
