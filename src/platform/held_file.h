#pragma once
// A file read whole and kept open so that nobody can change, rename or
// delete it until the handle goes: what was checked is what a tool reads.
#include <filesystem>
#include <string>

#include "core/result.h"
#include "platform/handle.h"

namespace marsolin::platform {

class HeldFile {
 public:
  // A regular file (no link, no folder) opened for reading, shared for reading only.
  [[nodiscard]] static Result<HeldFile> open(const std::filesystem::path& path);

  const std::string& bytes() const { return bytes_; }

 private:
  unique_handle handle_;
  std::string bytes_;
};

}  // namespace marsolin::platform
