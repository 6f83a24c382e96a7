#pragma once
// Directory junctions: made, read back and removed through one narrow
// interface, since Wine makes none and tests put a double in its place.
#include <filesystem>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/kept_extras.h"

namespace marsolin::platform {

class DirectoryLinks {
 public:
  virtual ~DirectoryLinks() = default;
  // Makes `link` (nothing there yet) a junction to the folder `target` (a
  // full path); the error text begins with "创建目录联接失败：".
  virtual Result<void> make(const std::filesystem::path& link, const std::filesystem::path& target) = 0;
  // The full path a junction at `link` points to; none when `link` is no
  // junction or cannot be read.
  virtual std::optional<std::wstring> target_of(const std::filesystem::path& link) = 0;
  // Removes the junction entry itself, never what it points to.
  virtual Result<void> remove(const std::filesystem::path& link) = 0;
  // The junction entry's own attributes and permissions, read and written
  // through the entry itself, never through what it points to.
  virtual Result<LinkFacts> facts_of(const std::filesystem::path& link) = 0;
  virtual Result<void> give_facts(const std::filesystem::path& link, const LinkFacts& facts) = 0;
};

// Mount-point reparse data on a folder made for it (FSCTL_SET_REPARSE_POINT).
DirectoryLinks& native_directory_links();

// The mount-point reparse buffer for a junction to `target`, a full path in
// its display form ("D:\Data"); none when it does not fit a reparse buffer.
std::optional<std::vector<std::byte>> mount_point_data(std::wstring_view target);
// The full path a mount-point reparse buffer names (its substitute name
// without "\??\"); none for any other tag or a buffer that does not hold
// together.
std::optional<std::wstring> mount_point_target(std::span<const std::byte> data);

}  // namespace marsolin::platform
