#pragma once
// Opening and renaming relative to an already-open folder, never following a
// link at the name: what the held walk and the held own folders act through.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/handle.h"

namespace marsolin::platform {

inline constexpr ULONG k_share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `name` inside the folder `parent` is open on (`disposition` as
// NtCreateFile takes it: FILE_OPEN, FILE_CREATE, FILE_OPEN_IF). A refusal of
// the attribute-writing right is retried without it. `code` is the
// system's code when none is answered.
unique_handle open_relative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options, DWORD& code,
                            ULONG share = k_share_all, ULONG disposition = 1 /* FILE_OPEN */);

// The attributes and reparse tag of what a handle is open on.
struct OpenedFacts {
  DWORD attributes = 0;
  DWORD tag = 0;
  bool is_link() const;
};
std::optional<OpenedFacts> opened_facts(HANDLE h);

// The display form of where the handle really is. Wine's final path has
// room for MAX_PATH only: past that, the name below the volume joined to
// `drive` ("C:"), when it is a drive.
std::optional<std::wstring> final_of(HANDLE h, std::wstring_view drive);

// Renames what `h` is open on to `new_name` inside the open folder `folder`.
bool rename_relative(HANDLE h, HANDLE folder, std::wstring_view new_name, bool replace);

}  // namespace marsolin::platform
