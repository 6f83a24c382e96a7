#pragma once
// The rules of the held own folders that need no system: which names lead
// from a held folder to a path, and what one step on the way may be.
// No <windows.h>.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::platform {

// The names from `folder` down to `path` (both full display paths), in the
// path's own spelling; empty for the folder itself; none when `path` is not
// the folder nor below it.
std::optional<std::vector<std::wstring>> names_below(std::wstring_view folder, std::wstring_view path);

// One sub-folder or file opened on the way, by what its handle reads: its
// attributes and reparse tag, and whether its final path is the one asked
// for. A link of any kind (junction, mount point, symbolic link, a tag not
// known) is never passed; nor is a name that opened somewhere else (Wine
// opens a host symlink's target even when asked for the link).
enum class StepVerdict { go_on, link_on_the_way, elsewhere };
StepVerdict step_verdict(std::uint32_t attributes, std::uint32_t reparse_tag, bool where_asked);

}  // namespace marsolin::platform
