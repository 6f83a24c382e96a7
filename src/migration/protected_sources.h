#pragma once
// Where a folder may not move from. Where only administrators write (the
// Windows folder, Program Files, ProgramData), a folder moves only when a
// program's HKLM registration names it: HKCU, the environment and the
// custom-folder list are the user's to write, and a move leaves behind a
// link that elevated programs follow. Another account's profile never
// moves: elevated, the move would hand this user that account's files.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/path_form.h"

namespace marsolin::cleaner {
struct ProtectedPlaces;
}

namespace marsolin::migration {

inline constexpr std::string_view k_machine_place_refusal =
    "这个目录在系统目录里，只有在本机范围（HKLM）登记过的软件目录才能迁移";
inline constexpr std::string_view k_other_profile_refusal = "这个目录在另一个用户的个人文件夹里，不能迁移";

struct SourceRules {
  std::vector<std::string> machine;  // cleaner::read_machine_places
  cleaner::ProfileLayout profiles;
};
SourceRules read_source_rules();
SourceRules source_rules_of(const cleaner::ProtectedPlaces& places);

// The refusal for a folder, as written or where the links in its parents
// lead, inside a machine place and named by no HKLM registration, or inside
// another account's profile; none when it may move.
std::optional<std::string> source_place_refusal(std::string_view folder, const SourceRules& rules);

}  // namespace marsolin::migration
