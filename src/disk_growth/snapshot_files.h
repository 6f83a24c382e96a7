#pragma once
// The file-level reads of a stored snapshot: every file directly in one
// folder (its one shard file), and the largest changes below a folder
// between two snapshots (all shard files of both, a bounded list kept).
// A snapshot without a shard folder is read through its inline file list.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "disk_growth/snapshot.h"

namespace marsolin::disk_growth {

// The folder key of a request: normalised, every trailing "/" removed ("C:\Users\" gives "c:/users").
std::string folder_key_of(std::string_view path);

struct FileSizeChange {
  std::string path;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  std::int64_t modified = 0;
};

// The largest changes offered to it, in order (absolute change descending,
// then path by bytes), at most `capacity` held; `total` counts every change.
class ChangeList {
 public:
  explicit ChangeList(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  void offer(std::string path, std::uint64_t old_size, std::uint64_t new_size, std::int64_t modified);
  std::vector<FileSizeChange> take() && { return std::move(kept_); }
  std::uint64_t total() const { return total_; }

 private:
  std::size_t capacity_;
  std::uint64_t total_ = 0;
  std::vector<FileSizeChange> kept_;
};

struct ChangedFiles {
  std::vector<FileSizeChange> changes;
  std::uint64_t total = 0;
};

bool has_file_shards(const std::filesystem::path& snapshot_file, const DiskSnapshot& snapshot);

Result<std::vector<FileSnapshotEntry>> read_folder_files(const std::filesystem::path& snapshot_file,
                                                         const DiskSnapshot& snapshot, std::string_view folder);

Result<ChangedFiles> collect_changed_files(const std::filesystem::path& previous_file, const DiskSnapshot& previous,
                                           const std::filesystem::path& current_file, const DiskSnapshot& current,
                                           std::string_view folder, std::uint64_t limit);

}  // namespace marsolin::disk_growth
