#pragma once
// The accounting of the disk-growth volume scan, apart from the volume and
// the file system: the folders rebuilt from parent references, the files
// kept compactly while the table streams by, and the folder sums. No OS
// headers here.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "volume_index/mft_record.h"
#include "volume_index/record_paths.h"

namespace marsolin::disk_growth {

namespace mft = scanner::mft;

// Folders listed in a snapshot go down this many levels below the root.
inline constexpr std::uint8_t k_listed_depth = 4;
// An upward walk visits a file's own folder and at most this many more.
inline constexpr std::size_t k_max_ancestors = 128;

// One folder of a snapshot: what its counted files add up to.
struct DiskSnapshotEntry {
  std::string path;
  std::uint64_t size = 0;
  std::uint8_t depth = 0;
  std::int64_t modified = 0;  // Unix seconds, the newest of its files
  bool operator==(const DiskSnapshotEntry&) const = default;
};

struct FolderPlace {
  std::string key;
  std::uint64_t parent = 0;
  std::uint8_t depth = 0;  // held at 255
};
// Record number to place: the root under record 5 and every folder reachable from it.
using FolderMap = std::unordered_map<std::uint64_t, FolderPlace>;

// Files one row each, their names (lower-cased, as in their keys) in blocks
// of text. Rows and names are held in blocks of a fixed size: a drive has
// millions of files, and a list that doubles as it grows holds up to three
// times its rows for a moment, and twice for good.
class FileList {
 public:
  struct Row {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::uint64_t parent : 48 = 0;       // a record number: 48 bits in NTFS
    std::uint64_t name_length : 16 = 0;  // a name has at most 255 UTF-16 units
    std::uint64_t name_at : 63 = 0;      // block and place of the name
    std::uint64_t has_size : 1 = 0;
  };

  void add(std::uint64_t parent, std::string_view lowered_name, std::uint64_t size, std::int64_t modified,
           bool has_size);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Row& operator[](std::size_t i) const { return rows_[i >> k_row_bits][i & k_row_mask]; }
  Row& operator[](std::size_t i) { return rows_[i >> k_row_bits][i & k_row_mask]; }
  std::string_view name(const Row& row) const {
    return std::string_view(names_[row.name_at >> k_name_bits]).substr(row.name_at & k_name_mask, row.name_length);
  }
  // Keeps the rows `keep` says, in order (names stay where they are).
  void keep_if(const std::function<bool(std::size_t)>& keep);
  // Lets go of the row blocks no longer used.
  void shrink();

 private:
  static constexpr unsigned k_row_bits = 15;  // 32,768 rows, 1 MiB a block
  static constexpr std::size_t k_row_mask = (std::size_t{1} << k_row_bits) - 1;
  static constexpr unsigned k_name_bits = 20;  // 1 MiB of names a block
  static constexpr std::uint64_t k_name_mask = (std::uint64_t{1} << k_name_bits) - 1;
  std::vector<std::vector<Row>> rows_;
  std::vector<std::string> names_;
  std::size_t count_ = 0;
};

// What the read keeps of the table: the folders and every file.
class DriveRecords {
 public:
  void add(const mft::MftRecord& record);
  void finish() { folders.finish(); }
  std::uint64_t record_count = 0;
  mft::FolderStore folders;
  FileList files;
};

// Breadth first from the root: a folder whose parent chain does not reach
// record 5 stays out, and so do its files.
FolderMap build_folder_map(const mft::FolderStore& folders, std::string root_key);

// The files whose folder is in the map, in order.
void collect_file_candidates(FileList& files, const FolderMap& map);

// The key of a file of the list.
std::string file_key(const FolderMap& map, const FileList& files, const FileList::Row& row);

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // Unix seconds, 0 before 1970
};
// Reads a file's length and last write from the file system by its key.
using FileStampReader = std::function<std::optional<FileStamp>(const std::string& key)>;

struct SizeCounts {
  std::uint64_t from_table = 0;
  std::uint64_t from_file_system = 0;
};

// Settles every candidate's size: the table's, else the file system's
// (`read` on `threads` threads); drops files of size 0, unreadable ones and,
// once `cancel` is set, the rest. `taken` runs with each count of
// candidates taken that is a multiple of 10,000 or the last.
SizeCounts resolve_file_sizes(FileList& files, const FolderMap& map, const FileStampReader& read, unsigned threads,
                              const std::atomic<bool>& cancel,
                              const std::function<void(std::uint64_t taken, std::uint64_t total)>& taken);

// 4 below 5 processors, 8 above 8, else the count.
unsigned size_stage_threads(unsigned processors);

// Every file's size added to its folder and up to 128 ancestors, for the
// folders down to `max_depth`; largest first, equal sizes by key.
std::vector<DiskSnapshotEntry> aggregate_folder_sizes(const FileList& files, const FolderMap& map,
                                                      std::uint8_t max_depth);

}  // namespace marsolin::disk_growth
