#pragma once
// Which installed programs on drive C are worth moving to another drive,
// and why a program may not move: the built-in do-not-move rules, system
// components and drivers, shared runtimes, the Program Files folder itself,
// and a program that is running. Reads only; changes nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installed_apps/movable_apps.h"

namespace marsolin::scanner::leftovers {

// Why a program registered only for the current user may not move out of
// the Windows folder, Program Files or ProgramData.
inline constexpr std::string_view k_user_registered_reason =
    "这个软件只在当前用户名下登记，它在系统目录里的文件夹不能搬";

// A program folder below this is not worth a move.
inline constexpr std::uint64_t k_min_movable_size = 52'428'800;

// The reason a program may not move, first match wins; none when it may.
// `runs_from` (a running image begins with the lower-cased location) is
// asked only when no other reason applies.
std::optional<std::string> move_block_reason(std::string_view name, std::string_view location,
                                             std::string_view publisher,
                                             const std::function<bool(std::string_view)>& runs_from);

// The registrations of the three uninstall locations, largest first.
std::vector<installed_apps::MigratableApp> scan_migratable_apps();

}  // namespace marsolin::scanner::leftovers
