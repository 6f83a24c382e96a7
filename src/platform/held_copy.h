#pragma once
// Copies that go through handles. The target is a folder opened without
// following a link and checked to be where it was named; every folder of
// the copy is made, and every file written, relative to its open folder.
// The source is read through the held walk. So a link planted in, or
// swapped into, either side leads the copy nowhere else.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/handle.h"
#include "platform/walk.h"

namespace marsolin::platform {

struct HeldFolder {
  unique_handle handle;  // lists, makes folders and files in it
  std::wstring path;     // display form: where it was checked to be
};

// The folder at `path`, opened without following a link at it; refused when
// what opens is no folder, or lies anywhere but at the path itself (a link
// in one of its parents, or Wine's host symlink at it).
[[nodiscard]] Result<HeldFolder> open_held_folder(const std::filesystem::path& path);

// The folder `name` directly in `parent`, opened without following a link
// and checked to lie there, made when missing. `fresh`: only made, never an
// existing one (`taken` is then set when the name is in use).
[[nodiscard]] Result<HeldFolder> folder_in(const HeldFolder& parent, std::wstring_view name, bool fresh,
                                           bool* taken = nullptr);

// Copies everything below the folder `source` into `target`, which should
// be empty: the source through the held walk (`options.judged_root`: where
// it must open), each folder made and each file written under a temporary
// name through a handle made in its open target folder, flushed, then
// renamed to its own name. Links are not copied (each one passed over is
// added to `skipped_links` when given). Stops at the first failure and
// leaves what it made for the caller to remove.
std::optional<WalkFailure> copy_tree_held(const std::filesystem::path& source, const HeldFolder& target,
                                          const RemovalOptions& options = {},
                                          std::vector<std::filesystem::path>* skipped_links = nullptr);

}  // namespace marsolin::platform
