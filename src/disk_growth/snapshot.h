#pragma once
// The disk snapshot store: for each drive its three newest scans in the
// folder "disk_growth_snapshots" of the data directory, each one JSON record
// with the folder sizes plus a folder of up to 256 shard files holding a
// line per scanned file, grouped by the file's folder. A snapshot is listed
// only once it is whole: the shards are written first, the record last. A
// save in the same second as a listed snapshot keeps its new shards under a
// name of their own until its record has replaced that snapshot's.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/cleaner_services.h"
#include "core/json.h"
#include "core/result.h"
#include "disk_growth/mft_scan.h"
#include "platform/local_time.h"

namespace marsolin::disk_growth {

inline constexpr std::wstring_view k_snapshot_folder_name = L"disk_growth_snapshots";
inline constexpr std::size_t k_kept_snapshots = 3;
inline constexpr std::size_t k_shard_count = 256;

struct FileSnapshotEntry {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

struct DiskSnapshot {
  std::int64_t timestamp = 0;  // Unix milliseconds of the build
  std::string date;            // the same instant, local "%Y-%m-%d %H:%M:%S"
  std::uint64_t total_size = 0;
  std::uint64_t total_files_scanned = 0;
  std::string root_path;
  std::vector<DiskSnapshotEntry> entries;
  std::vector<FileSnapshotEntry> file_entries;  // written empty: files live in the shards
  std::uint8_t version = 2;
};

struct DiskFileShardEntry {
  std::string parent;
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

void to_json(Json& j, const DiskSnapshotEntry& e);
void to_json(Json& j, const FileSnapshotEntry& e);
void to_json(Json& j, const DiskSnapshot& s);
void to_json(Json& j, const DiskFileShardEntry& e);

// Strict readers: a repeated key, a missing required key, a wrong type or
// width, or anything after the object is an error.
Result<DiskSnapshot> parse_disk_snapshot(std::string_view text);
Result<DiskFileShardEntry> parse_shard_line(std::string_view text);

struct SnapshotLocation {
  std::filesystem::path folder;
  std::string prefix;  // "disk_growth_" for C, "d_disk_growth_" for D
};

// Creates the folder in the data directory and names the drive's prefix.
Result<SnapshotLocation> snapshot_dir(const std::filesystem::path& data_dir, std::string_view drive);

using SnapshotClock = std::function<platform::Instant()>;

// What a save needs besides its arguments; empty parts are the real ones.
struct SnapshotStoreServices {
  SnapshotClock clock;
  // The judge's protected places come from these (retention and failed saves remove).
  cleaner::CleanerServices cleaner;
  // Tests: runs after each shard line with the number written so far.
  std::function<void(std::uint64_t lines)> after_line;
};

DiskSnapshot build_snapshot(const DriveSizeScan& scan, const SnapshotClock& clock = {});

// Writes the scan's files into the shards, then the record; keeps that one
// and the two newest others. Answers the new record's path.
// Every save counts up `snapshot_saves()` when it begins and when it ends, so
// what was read of the records before or during a save is known to be old.
Result<std::filesystem::path> save_snapshot(const SnapshotLocation& where, const DriveSizeScan& scan, FileList files,
                                            const SnapshotStoreServices& services);

std::uint64_t snapshot_saves();

Result<std::vector<std::filesystem::path>> list_snapshots(const SnapshotLocation& where);
Result<std::optional<DiskSnapshot>> read_snapshot_file(const std::filesystem::path& path);
Result<std::optional<DiskSnapshot>> load_latest_snapshot(const SnapshotLocation& where);

struct SnapshotPair {
  DiskSnapshot previous;
  std::filesystem::path previous_path;
  DiskSnapshot current;
  std::filesystem::path current_path;
};
Result<std::optional<SnapshotPair>> load_latest_two_snapshots(const SnapshotLocation& where);

// The shard folder of a record: the same stem with the extension "files".
std::filesystem::path shard_folder_of(const std::filesystem::path& record);
// "000.jsonl" to "255.jsonl".
std::string shard_file_name(std::uint8_t shard);

}  // namespace marsolin::disk_growth
