#pragma once
// The path keys of the disk-growth snapshots: the whole path in lower case
// with "/" separators (the root of drive C is "c:/"), and the shard a file's
// line goes to. No OS headers here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marsolin::disk_growth {

// Full Unicode lower case, then every "\" turned into "/"; nothing else.
std::string normalize_snapshot_path(std::string_view path);

// Lower-cased with the full mapping; ASCII-only text takes a shortcut.
std::string lower_key_text(std::string text);

// The parent key, a "/" unless it already ends in one, the name; lower-cased.
std::string join_path_key(std::string_view parent, std::string_view name);

// The key of a drive root: "c:/".
std::string root_key(char drive_letter);

// Normalised, trailing "/" removed, the text before the last "/"; none when
// that leaves no "/" or only a leading one ("c:/a.txt" gives "c:").
std::optional<std::string> parent_key(std::string_view path);

// The low eight bits of 64-bit FNV-1a over the key's bytes.
std::uint8_t shard_of(std::string_view parent_key);

}  // namespace marsolin::disk_growth
