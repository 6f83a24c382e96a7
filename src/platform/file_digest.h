#pragma once
// A file's data copied with its digest taken on the way, so what a copy
// wrote can later be proven to be what it read (the digests themselves:
// content_digest.h).
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"
#include "platform/content_digest.h"
#include "platform/handle.h"

namespace marsolin::platform {

// Copies the data of `from` into a new file at `to` (never over anything)
// and gives the digest of the given kind of the bytes read. The source is opened without
// following a link and shared for reading only, so nobody writes it while it
// is read. 0 when copied, else the system's code; a new file that could not
// be filled is removed through its own handle. An encrypted source is
// refused (5): its data would arrive in the clear.
unsigned long copy_data_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to, DigestKind kind,
                                    ContentDigest& digest);

// The same, whole or not at all: the data goes under a temporary name
// beside `to`, is flushed, and only then takes the name (never over one made
// meanwhile: ERROR_FILE_EXISTS). No digest is kept.
unsigned long copy_whole_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The same from a file already open for reading (a held walk's entry,
// reopened): a link or folder it is open on is refused.
unsigned long copy_open_data_to_new_file(HANDLE from, const std::filesystem::path& to, DigestKind kind,
                                         ContentDigest& digest);

// A megabyte to copy or read a file through, one a thread: allocated and
// cleared once, not once a file (a fresh one each time was most of a small
// file's copy under Wine).
std::vector<std::uint8_t>& copy_chunk();

// A regular file opened by path to read, without following a link and
// shared for reading only, so nobody writes it while it is read; a link,
// folder or encrypted file is refused (`code` then says why).
unique_handle open_plain_file_to_read(const std::filesystem::path& path, unsigned long& code);

}  // namespace marsolin::platform
