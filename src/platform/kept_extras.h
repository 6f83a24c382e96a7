#pragma once
// What a move keeps of a file or folder besides its bytes, attributes and
// times: its named data streams (a download's origin, a program's tags) and
// the permissions set on it rather than inherited, with its owner. Also
// which of them a volume can hold at all.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::platform {

struct NamedStream {
  std::wstring name;  // between the colons of "file:name:$DATA"
  std::uint64_t size = 0;
  std::string digest;  // BLAKE3 of the bytes, hexadecimal

  bool operator==(const NamedStream&) const = default;
};
using NamedStreams = std::vector<NamedStream>;

// The names of an entry's named data streams, without reading them.
Result<std::vector<std::wstring>> named_stream_names(const std::filesystem::path& path);
// Each named stream with its size and digest, by name.
Result<NamedStreams> read_named_streams(const std::filesystem::path& path);
// Writes every named stream of `from` onto `to` (one of the same name is
// replaced), and answers what was copied, by name.
Result<NamedStreams> copy_named_streams(const std::filesystem::path& from, const std::filesystem::path& to);
// The same onto the file the handle `to` is open on, each stream opened
// relative to it.
Result<NamedStreams> copy_named_streams_into(const std::filesystem::path& from, void* to);

struct ExplicitSecurity {
  std::string owner;  // SID text
  // The entry's own access entries in SDDL ("D:" then "P" when it inherits
  // nothing, then the entries); inherited ones are the new parent's affair.
  std::string dacl;
  bool own_entries = false;  // entries, a protected list or no list at all

  bool operator==(const ExplicitSecurity&) const = default;
};

// Of the entry itself (a link is not followed).
Result<ExplicitSecurity> read_explicit_security(const std::filesystem::path& path);
// The same through a handle open with READ_CONTROL.
Result<ExplicitSecurity> read_explicit_security(void* handle);
// The entry's whole list, inherited entries included, written as its own
// and protected, with Administrators as owner: what a folder only
// administrators change keeps wherever it goes. An entry without a list
// (open to everyone) has nothing to keep.
Result<ExplicitSecurity> read_locked_security(const std::filesystem::path& path);
inline constexpr std::string_view k_administrators_sid = "S-1-5-32-544";
// Sets the entry's own access entries and protection (inherited ones come
// from its parent) and its owner when that differs; a refused owner is an
// error that names it.
Result<void> apply_explicit_security(const std::filesystem::path& path, const ExplicitSecurity& security);
// The same through a handle open with READ_CONTROL, WRITE_DAC and WRITE_OWNER.
Result<void> apply_explicit_security(void* handle, const ExplicitSecurity& security);
// "所有者", "权限" or both joined by "、"; none when they agree.
std::optional<std::string> explicit_security_differs(const ExplicitSecurity& wanted, const ExplicitSecurity& found);

// A link entry's own kept attributes and permissions, never those of what
// it leads to (Windows keeps its compatibility links hidden, system and
// denied listing).
struct LinkFacts {
  std::uint32_t attributes = 0;  // the kept bits only
  ExplicitSecurity security;

  bool operator==(const LinkFacts&) const = default;
};
// Both through a handle to the link itself, checked to be one.
Result<LinkFacts> read_link_facts(const std::filesystem::path& link);
Result<void> apply_link_facts(const std::filesystem::path& link, const LinkFacts& facts);

struct VolumeHolds {
  bool named_streams = false;
  bool acls = false;
  std::string file_system;  // "NTFS", "FAT32"…
  bool links = true;        // junctions (reparse points)
};
// Of the volume an existing path leads to (links followed).
Result<VolumeHolds> volume_holds(const std::filesystem::path& existing);

}  // namespace marsolin::platform
