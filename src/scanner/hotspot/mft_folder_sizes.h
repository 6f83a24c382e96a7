#pragma once
// The table engine's accounting: the folder tree rebuilt from parent
// references of the table's records, file sizes summed per folder and then
// up the tree. No OS headers here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanner/hotspot/folder_totals.h"
#include "volume_index/mft_record.h"
#include "volume_index/record_paths.h"

namespace marsolin::scanner::hotspot {

// A file whose record holds no size: measured from the file system instead.
struct UnsizedFile {
  std::uint64_t parent = 0;
  std::string name;
};

class MftFolderSizes {
 public:
  MftFolderSizes() = default;
  // A list read at once: every record added, the folders placed.
  MftFolderSizes(std::span<const mft::MftRecord> records, char drive_letter);

  // While the table streams by: folders are kept (number, parent, name) and
  // files only tallied into the folder that holds them.
  void add(const mft::MftRecord& record);

  // Places every folder whose parent chain reaches the root (record 5),
  // breadth first; a record met twice is placed once.
  void place_folders(char drive_letter);

  std::size_t folder_count() const { return folders_.size(); }

  struct FileScan {
    std::uint64_t files = 0;  // files inside placed folders, empty ones included
    std::vector<UnsizedFile> unsized;
  };
  // Adds the sized files of every placed folder to it.
  FileScan add_file_sizes();

  // The path of a placed folder.
  const std::string* folder_path(std::uint64_t record) const;
  bool is_placed(std::uint64_t record) const { return folders_.count(record) != 0; }

  void add_file(std::uint64_t folder, std::uint64_t size, std::int64_t modified_ms);
  std::size_t sized_folder_count() const { return sizes_.size(); }

  // Passes every folder's totals up to its parent, deepest first, and
  // answers folder path to totals (the drive root included).
  FolderSizeMap aggregate();

 private:
  struct Folder {
    std::string path;
    std::uint64_t parent = 0;
    std::uint16_t depth = 0;
  };
  // What the files directly in one folder add up to, before the folder is placed.
  struct Tally {
    FolderTotals sized;
    std::uint64_t files = 0;
    std::vector<std::string> unsized;
  };
  mft::FolderStore store_;
  std::unordered_map<std::uint64_t, Tally> tallies_;
  std::unordered_map<std::uint64_t, Folder> folders_;
  std::unordered_map<std::uint64_t, FolderTotals> sizes_;
  std::uint16_t deepest_ = 0;
};

}  // namespace marsolin::scanner::hotspot
