#pragma once
// The one choice every whole-drive scan makes between the NTFS table and a
// directory walk: the table in an elevated process on an NTFS drive, the walk
// otherwise, and the walk again when the table fails or, where a scan says
// so, finds nothing. Each scan keeps its own notices; the chooser calls them
// once each.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace marsolin::scanner::mft {

// What the choice reads. Scans are given one, so a test can reach either
// engine without touching the process or its drives.
class VolumeFacts {
 public:
  virtual ~VolumeFacts() = default;
  // Whether the process token is elevated (false when it cannot be read).
  virtual bool elevated() const = 0;
  // The file-system name of "<letter>:\"; nothing when the volume cannot be asked.
  virtual std::optional<std::string> file_system(char drive_letter) const = 0;
};

// The running process and its drives.
const VolumeFacts& system_volume_facts();

// Facts given outright: tests, and callers that override one of the real ones.
class FixedVolumeFacts final : public VolumeFacts {
 public:
  FixedVolumeFacts(bool elevated, std::optional<std::string> file_system)
      : elevated_(elevated), file_system_(std::move(file_system)) {}
  bool elevated() const override { return elevated_; }
  std::optional<std::string> file_system(char) const override { return file_system_; }

 private:
  bool elevated_;
  std::optional<std::string> file_system_;
};

// "NTFS" in any ASCII case.
bool is_ntfs_name(std::string_view file_system);

enum class VolumeEngine { Table, Walk };

// The deep junk scan tries the table on every NTFS drive and lets the volume
// open say whether the rights are there; the other scans ask first.
enum class Elevation { Required, LeftToTheRead };

struct VolumeEngineChoice {
  bool elevated = false;
  bool ntfs = false;
  VolumeEngine engine = VolumeEngine::Walk;
  bool table() const { return engine == VolumeEngine::Table; }
};

VolumeEngineChoice choose_volume_engine(char drive_letter, const VolumeFacts& facts,
                                        Elevation elevation = Elevation::Required);

// For a scan that has no walk (disk growth): the table is always tried, and
// the volume's open says whether the drive and the rights allow it.
inline VolumeEngineChoice table_only_choice() {
  VolumeEngineChoice choice;
  choice.engine = VolumeEngine::Table;
  return choice;
}

enum class WalkCause { Chosen, TableFailed, TableEmpty };

struct WalkReason {
  WalkCause cause = WalkCause::Chosen;
  std::string table_error;  // the table's error when it failed
};

// One scan's two engines and its notices. `table` runs only when chosen;
// `walk` learns why it runs, which is where a scan says it fell back.
template <class T>
struct TableOrWalk {
  std::function<Result<T>()> table = nullptr;
  std::function<Result<T>(const WalkReason&)> walk = nullptr;
  // An answer that counts as nothing found, so the walk runs instead (none: every answer is kept).
  std::function<bool(const T&)> found_nothing = nullptr;
  // A table error that ends the scan with no walk, passed up as it is (a cancel).
  std::function<bool(const std::string&)> ends_scan = nullptr;
  // The choice's notice.
  std::function<void(const VolumeEngineChoice&)> on_choice = nullptr;
};

template <class T>
struct EngineRun {
  Result<T> answer;
  VolumeEngine engine = VolumeEngine::Walk;  // the engine that gave the answer
  // The table's error ended the scan (`ends_scan` said so): no walk ran.
  bool ended_by_table() const { return engine == VolumeEngine::Table && !answer; }
};

template <class T>
EngineRun<T> run_table_or_walk(const VolumeEngineChoice& choice, const TableOrWalk<T>& scan) {
  if (scan.on_choice) scan.on_choice(choice);
  if (!choice.table()) return {scan.walk(WalkReason{}), VolumeEngine::Walk};
  Result<T> table = scan.table();
  if (!table) {
    if (scan.ends_scan && scan.ends_scan(table.error())) return {std::move(table), VolumeEngine::Table};
    std::string error = table.error();
    return {scan.walk(WalkReason{WalkCause::TableFailed, std::move(error)}), VolumeEngine::Walk};
  }
  if (scan.found_nothing && scan.found_nothing(*table)) {
    return {scan.walk(WalkReason{WalkCause::TableEmpty, {}}), VolumeEngine::Walk};
  }
  return {std::move(table), VolumeEngine::Table};
}

}  // namespace marsolin::scanner::mft
