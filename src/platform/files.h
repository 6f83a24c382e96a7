#pragma once
// Small file operations shared by the modules, all long-path safe. Errors
// carry the operating system's text ("<message> (os error N)").
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::platform {

// The attributes of the path itself (a link reads as a link); none when it
// cannot be queried.
std::optional<std::uint32_t> attributes_of(const std::filesystem::path& path);
// The same for exactly this spelling, with no full-path or long-path step,
// for callers that already hold the form they act on. When none, the
// thread's last error is the system's code.
std::optional<std::uint32_t> attributes_as_given(const std::wstring& path);
// What the system keeps of the entry itself (a link is not followed): its
// attributes, length and last write (FILETIME ticks).
struct EntryStat {
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  std::uint64_t last_write_ticks = 0;
};
// By the long-path form of `path`; none when it cannot be queried.
std::optional<EntryStat> stat_entry(const std::filesystem::path& path);
// For exactly this spelling (see `attributes_as_given`).
std::optional<EntryStat> stat_entry_as_given(const std::wstring& path);
// The attributes and reparse tag of the entry itself, as its folder lists
// it (a link is never followed, also not Wine's host symlinks).
struct EntryAttributes {
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;
  bool is_link() const;
  bool is_folder() const;  // a real folder, not a link to one
};
std::optional<EntryAttributes> entry_facts(const std::filesystem::path& path);
// A link by platform::is_link: name surrogates and unknown tags.
bool is_link_path(const std::filesystem::path& path);

bool is_folder(const std::filesystem::path& path);      // a real folder, not a link
bool is_plain_file(const std::filesystem::path& path);  // neither folder nor link
bool path_exists(const std::filesystem::path& path);    // can be queried at all

// A file's length, following a link to its target; none when unreadable.
std::optional<std::uint64_t> file_size(const std::filesystem::path& path);

// Whether a folder lists anything besides "." and ".." (hidden and system
// entries count; an entry that cannot be read counts as one). Reads through
// a link at the folder itself, but only names.
Result<bool> folder_has_entries(const std::filesystem::path& path);

// The canonical final path of an existing object, as the system resolves
// it (the extended-length form, "\\?\C:\...").
Result<std::wstring> final_path(const std::filesystem::path& path);

// Where to read a folder's content: the path itself for a real folder, the
// folder a link points at for a linked one (reached by the system's own
// resolution); none when it is no folder either way.
std::optional<std::filesystem::path> folder_behind(const std::filesystem::path& path);

// Creates a folder with all missing parents; an existing folder is success.
Result<void> make_dirs(const std::filesystem::path& path);

Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes a sibling temporary file, flushes it and renames it over the
// target, so readers see the old or the new content, never half of it.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes under a temporary name in `folder`, flushed, then gives
// it the first of the names `name_of(0)` … `name_of(names - 1)` that no file
// holds yet: a present name is always a whole file and never replaces one.
Result<std::filesystem::path> write_whole_new_file(const std::filesystem::path& folder,
                                                   const std::function<std::wstring(unsigned)>& name_of,
                                                   std::string_view bytes, unsigned names = 10'000);

// Creates the file only when no file of that name exists (the error then is
// ERROR_FILE_EXISTS's text and `exists_already` is set). The bytes are on
// disk when it answers: backups are written so before what they keep goes.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes, bool* exists_already = nullptr);

// Renames a file to a name no file has yet (never replaces one); the error
// is the system's text.
Result<void> rename_to_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Appends the bytes at the file's end (created when missing) with one write
// under a lock on the file, so concurrent appenders never interleave.
Result<void> append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Copies a file; never replaces an existing target (`copied` false then).
Result<void> copy_file_no_overwrite(const std::filesystem::path& from, const std::filesystem::path& to,
                                    bool* copied = nullptr);

// Creates one folder whose parent exists, failing when anything holds the
// name already; 0 when made, else the system's code (183: it exists).
unsigned long create_new_folder(const std::filesystem::path& path);

// Which file or folder a path names, the link at it itself if it is one:
// its volume's serial and its file index, the same for every spelling and
// changed by nothing but its removal.
struct FileIdentity {
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);
// The folder a path leads to, links followed: nothing when it is no folder
// or cannot be opened. Every spelling of one folder (short names, case, a
// link to it) gives the same identity.
std::optional<FileIdentity> folder_identity(const std::filesystem::path& path);

// Flushes a written file's data to the disk through a handle of its own; a
// read-only file loses that bit for the moment of opening only.
Result<void> flush_file(const std::filesystem::path& path);

// Copies a file to a name nothing holds yet (never replacing one); 0 when
// copied, else the system's code, so callers can tell a refusal (5) apart.
unsigned long copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes one file, clearing a read-only attribute and trying once more.
Result<void> delete_file(const std::filesystem::path& path);
// The same, answering the system's code (0 when deleted): callers tell a file
// in use (32) from a refusal (5) by it.
unsigned long delete_file_code(const std::filesystem::path& path);
// Removes a folder only when it is empty, clearing its read-only, hidden
// and system attributes only when they stand in the way; false when it stays
// (not empty, in use, refused), with its attributes as they were.
bool remove_empty_folder(const std::filesystem::path& path);

}  // namespace marsolin::platform
