#pragma once
// A lock every copy of the program shares on one of its own files: a named
// mutex whose name comes from the file's full path. Held from the read to
// the write of a change, so a second copy never writes over what the first
// has just saved.
#include <chrono>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "platform/handle.h"

namespace marsolin::platform {

class FileLock {
 public:
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Released by the thread that took it, which is the one that holds the object.
  ~FileLock();

 private:
  friend Result<FileLock> lock_file(const std::filesystem::path&, std::chrono::milliseconds);
  explicit FileLock(unique_handle mutex) : mutex_(std::move(mutex)) {}
  unique_handle mutex_;
};

// The mutex's name for a file: the same for every spelling of its path
// (letter case, "/", "\\?\", a link or short name in its folders).
std::wstring file_lock_name(const std::filesystem::path& file);

// Waits up to `wait` for the file's lock. A copy that ended while holding it
// leaves it to the next (its writes replace the file whole, so nothing is
// half-written). The same thread may take it again while it holds it.
Result<FileLock> lock_file(const std::filesystem::path& file,
                           std::chrono::milliseconds wait = std::chrono::seconds(30));

}  // namespace marsolin::platform
