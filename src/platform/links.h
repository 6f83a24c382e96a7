#pragma once
// Which reparse points are links. A name surrogate (junction, symbolic link,
// mount point) or a tag this program does not know leads somewhere else and
// is never entered, counted or deleted through; Wine shows a host symlink
// with tag 0, which is unknown and so a link too. Data tags (compression,
// deduplication, cloud placeholders, …) mark ordinary files and folders
// whose content merely lives elsewhere: they are counted and deleted as such.
// No <windows.h>: pure rules over the numbers the system reports.
#include <cstdint>
#include <string_view>

namespace marsolin::platform {

inline constexpr std::uint32_t k_file_attribute_reparse_point = 0x400;

// A reparse tag alone: true for name surrogates and unknown tags.
bool is_link_tag(std::uint32_t reparse_tag);

// An entry by its attributes and tag (the tag is only read when the
// attributes carry the reparse-point bit).
bool is_link(std::uint32_t attributes, std::uint32_t reparse_tag);

// A name read from a volume that cannot become one path component: it holds
// "\", "/", ":" or NUL, is empty, or is "." or "..".
bool is_placeable_name(std::wstring_view name);
bool is_placeable_name(std::string_view name);

}  // namespace marsolin::platform
