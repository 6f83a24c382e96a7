#pragma once
// The held walk: a tree visited through handles. The root is opened in its
// folder (opened by path, links on the way followed as the judge followed
// them); below it, each entry is opened relative to its already-open folder
// without following a link, checked to lie still below the root, and handed
// to the visitor open, so whatever acts through it acts on what was checked.
// A folder swapped for a link while the walk runs ends it with
// k_left_the_root; a link is handed over as itself and never entered.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/handle.h"
#include "platform/walk.h"

namespace marsolin::platform {

struct HeldEntry {
  std::wstring_view path;  // display form; valid only during the call
  std::wstring_view name;
  std::uint32_t depth = 0;  // 0: the root
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;  // a file's length as its folder listed it; 0 for the root
  bool link = false;
  // Open on the entry itself: delete, read and (where granted) write
  // attributes; a folder's also lists.
  HANDLE handle = nullptr;
  // The open folder it lies in; none for a root whose folder cannot be opened.
  HANDLE folder = nullptr;
};

struct HeldVisitor {
  // Each entry once open, a folder before what is in it. A code other than 0
  // is a failure at that entry (a folder is then not entered).
  std::function<unsigned long(const HeldEntry&)> entry;
  // A folder after everything in it, the root too; still open.
  std::function<unsigned long(const HeldEntry&)> leave;
  // A failure below the root (one the visitor answered included): `skip`
  // goes on past that entry and what is in it. Without it, or `stop`: the
  // walk ends with it. A failure at the root always ends the walk.
  std::function<WalkStep(const WalkFailure&)> failure;
};

// One entry opened as the walk opens its root: in its folder (opened by
// path), without following a link, and with `options.judged_root` only
// where the judge found it. The first failure, if any.
struct HeldItem {
  unique_handle handle;  // as a root's: delete, attributes, and a folder's listing
  unique_handle folder;  // the open folder it lies in; none when that could not be opened
  std::wstring path;     // display form, as given
  std::wstring at;       // where it really is (display form); empty for a link
  std::uint32_t attributes = 0;
  bool link = false;
};
std::optional<WalkFailure> hold_item(const std::filesystem::path& path, const RemovalOptions& options, HeldItem& out);

// `options.judged_root`: the root must open where the judge found it (for a
// link: its folder where the judge found that). The first failure that
// ended the walk, if any; a missing root is a failure here.
std::optional<WalkFailure> walk_held(const std::filesystem::path& root, const HeldVisitor& visitor,
                                     const RemovalOptions& options = {});

// Deletes what the handle is open on (it needs DELETE); a read-only entry is
// made writable for a second try and gets its attributes back when it stays.
unsigned long delete_held(HANDLE h);

// What a held file is now: its length, last write and last change
// (FILETIME ticks), read through the handle; none when they cannot be read.
// An edit that puts length and write time back still moves the change time.
struct HeldStamp {
  std::uint64_t size = 0;
  std::uint64_t write_time = 0;
  std::uint64_t change_time = 0;
  bool operator==(const HeldStamp&) const = default;
};
std::optional<HeldStamp> stamp_held(HANDLE h);

// Clears `which` of read-only, hidden and system on what the handle is open
// on, whose attributes are `attributes`.
bool clear_held_protection(HANDLE h, std::uint32_t attributes,
                           std::uint32_t which = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                 FILE_ATTRIBUTE_SYSTEM);

// A second handle with `access` on the file a held entry is open on: opened
// by name in the same open folder, without following a link, and given only
// when it is the very same file.
unique_handle reopen_held(const HeldEntry& e, ACCESS_MASK access, unsigned long& code);

// Renames the held entry inside its own folder (no replacing).
bool rename_held(const HeldEntry& e, std::wstring_view new_name);

}  // namespace marsolin::platform
