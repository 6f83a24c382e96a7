#pragma once
// The running processes as a snapshot, and one process opened to be ended.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/handle.h"

namespace marsolin::platform {

struct RunningProcess {
  std::uint32_t pid = 0;
  std::string name;  // the executable's name as the snapshot reports it
};

// Every process of one snapshot in its order, those with an empty name left
// out; nullopt when no snapshot can be taken.
std::optional<std::vector<RunningProcess>> list_processes();

// The full image path of every process of one snapshot that can be opened
// for limited query and whose path fits in 1,024 UTF-16 units; nullopt when
// no snapshot can be taken.
std::optional<std::vector<std::wstring>> process_image_paths();

// A process opened for termination and for reading its image name from the
// same handle, so the name checked is the name of the process ended.
class ProcessToEnd {
 public:
  // The operating system's error text when it cannot be opened or has ended.
  static Result<ProcessToEnd> open(std::uint32_t pid);
  // The last component of the image's full path.
  Result<std::string> image_name() const;
  Result<void> terminate(std::uint32_t exit_code) const;

 private:
  explicit ProcessToEnd(HANDLE h) : handle_(h) {}
  unique_handle handle_;
};

}  // namespace marsolin::platform
