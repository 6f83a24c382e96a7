#pragma once
// Where only administrators write (the Windows folder, Program Files,
// ProgramData), a folder moves only when a program's HKLM registration names
// it: HKCU, the environment and the custom-folder list are the user's to
// write, and a move leaves behind a link that elevated programs follow.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::migration {

inline constexpr std::string_view k_machine_place_refusal =
    "这个目录在系统目录里，只有在本机范围（HKLM）登记过的软件目录才能迁移";

// The refusal for a folder, as written or where the links in its parents
// lead, inside one of `machine_places` and named by no HKLM registration;
// none when it may move.
std::optional<std::string> machine_place_refusal(std::string_view folder,
                                                 const std::vector<std::string>& machine_places);

}  // namespace marsolin::migration
