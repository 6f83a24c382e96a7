#pragma once
// Privileges the process's token holds but keeps switched off, switched on
// for one piece of work on one thread only: the rest of the program keeps
// its ordinary rights (backup and restore would pass every file's list).
#include <functional>
#include <initializer_list>

#include "core/result.h"

namespace marsolin::platform {

// Runs `work` on this thread under a copy of the process's token with the
// named privileges (SE_RESTORE_NAME, …) switched on, and goes back to the
// process's token after it; fails, without running it, when the token does
// not hold one of them.
Result<void> with_privileges(std::initializer_list<const wchar_t*> names, const std::function<void()>& work);

}  // namespace marsolin::platform
