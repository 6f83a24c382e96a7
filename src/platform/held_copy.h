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
#include "platform/content_digest.h"
#include "platform/handle.h"
#include "platform/held_walk.h"
#include "platform/kept_facts.h"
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

// The folder at `path` with every missing level above it, each made
// relative to its opened parent and checked there; the deepest existing one
// is opened as `open_held_folder` opens it, so a link anywhere on the way
// (one swapped in after a judge looked included) makes nothing. `fresh`:
// the last level only made, never an existing one (`taken` is then set).
[[nodiscard]] Result<HeldFolder> make_folders_held(const std::filesystem::path& path, bool fresh,
                                                   bool* taken = nullptr);

// The tree at `source` merged into the folder `name` of `parent` (made when
// missing, a name already there kept), every folder made and file written
// relative to its opened folder; a source that is a link is passed over and
// named in `skipped_links`, as every link inside is.
std::optional<WalkFailure> copy_tree_in(const std::filesystem::path& source, const HeldFolder& parent,
                                        std::wstring_view name, std::vector<std::filesystem::path>* skipped_links);

// The file at `from` (never a link) written whole as `name` into the open
// folder: under a temporary name, flushed, then named, never over anything
// (ERROR_FILE_EXISTS then). 0 or the system's code.
unsigned long copy_file_in(const std::filesystem::path& from, const HeldFolder& into, std::wstring_view name);

// Whether `name` is taken in the open folder (by anything, a link too; a
// name that cannot be looked at counts as taken).
bool name_in_folder_taken(const HeldFolder& in, std::wstring_view name);

// One file written whole into an open folder: its data goes under a
// temporary name made relative to the folder, and everything after it (the
// flush, attributes and times, its own name) goes through the handle that
// wrote it, so a link planted or swapped in by path leads it nowhere else.
class HeldNewFile {
 public:
  HeldNewFile() = default;
  // Creates the temporary file in `into` and fills it with the data of
  // `from` (opened without following a link, shared for reading only), with
  // the digest of the given kind of the bytes read and what the source was then, read through
  // the handle that read them. 0 or the system's code; a new file that could
  // not be filled is removed again.
  // `with_security`: the handle may also read and set its owner and list.
  unsigned long fill_from(const std::filesystem::path& from, const HeldFolder& into, DigestKind kind,
                          ContentDigest& digest, HeldStamp& read, bool with_security = false);
  // Where it was made (display form): for the streams and the tests' seams.
  const std::wstring& path() const { return path_; }
  HANDLE handle() const { return file_.get(); }
  unsigned long flush();
  // Reads what it holds back through its own handle; 0 when the bytes
  // there are those whose digest of that kind is `expected`, else why not
  // (ERROR_CRC: other bytes).
  unsigned long read_back(DigestKind kind, const ContentDigest& expected);
  unsigned long give_facts(const KeptFacts& facts);
  // Takes `name` in its folder, never over anything there (183 then).
  unsigned long take_name(std::wstring_view name);
  // Removes it through its handle unless it took its name.
  void drop();

 private:
  unique_handle file_;
  HANDLE folder_ = nullptr;
  std::wstring path_;
  bool named_ = false;
};

// Gives what the handle is open on these attributes and times in one step.
unsigned long give_facts_held(HANDLE h, const KeptFacts& facts);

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
