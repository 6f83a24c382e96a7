#pragma once
// The program's own folders (its data directory, its configuration folder),
// held while it runs elevated, where the user can plant a link or mount
// point. A held folder is opened once, each component from the volume root
// inside the one before without following a link, checked to be the folder
// asked for (its final path, and the file id it was judged by when given),
// and kept open shared for reading and writing but not for deletion, so it
// cannot be renamed away. The writes, renames and deletes of files.h on a
// path below a held folder then go relative to that handle, each sub-folder
// and the file opened without following a link: a link or mount point on
// the way refuses the act and is named, and so does a held folder whose
// path no longer leads to it. Other paths go as they always went.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/files.h"
#include "platform/handle.h"

namespace marsolin::platform {

// Holds `folder`, making it and missing parents (each made inside the one
// before). A folder that cannot be held stays registered as refused: what
// is written below it fails with the reason.
Result<FileIdentity> hold_own_folder(const std::filesystem::path& folder,
                                     std::optional<FileIdentity> judged = std::nullopt);
// Whether `folder` is held (or registered as refused).
bool holds_own_folder(const std::filesystem::path& folder);
// Writes below the folder go by path again.
void let_go_own_folder(const std::filesystem::path& folder);

struct HeldOwnFolder;

// A path below a held folder, ready to act on: the open folder it lies in,
// reached from the held one, and its name there.
class OwnPlace {
 public:
  HANDLE folder() const { return folder_ ? folder_.get() : root_; }
  // Empty for the held folder itself.
  const std::wstring& name() const { return name_; }
  // The display path of `name` (or of another name) in this folder.
  std::wstring shown(std::wstring_view name) const;
  std::wstring shown() const { return shown(name_); }
  // A handle just opened on `name` here must be that very entry and no link.
  Result<void> check(HANDLE h, std::wstring_view name) const;

 private:
  friend Result<std::optional<OwnPlace>> own_place_of(const std::filesystem::path&, bool);
  std::shared_ptr<const HeldOwnFolder> held_;
  HANDLE root_ = nullptr;
  unique_handle folder_;  // none when the name lies in the held folder itself
  std::wstring folder_shown_;
  std::wstring name_;
};

// None when `path` lies below no held folder; an error naming why when the
// folder is refused, no longer where its path leads, or a link lies on the
// way. `make_folders`: missing sub-folders are made on the way.
Result<std::optional<OwnPlace>> own_place_of(const std::filesystem::path& path, bool make_folders);

}  // namespace marsolin::platform
