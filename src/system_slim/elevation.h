#pragma once
#include <functional>

#include "core/result.h"

namespace marsolin::system_slim {

// Whether the process token is elevated (false when it cannot be read).
bool is_process_elevated();

// Starts this executable again through "runas" and, once that copy runs,
// calls `exit_app(0)` from a thread of its own 300 ms later. false when
// already elevated or when the user refused the prompt.
Result<bool> relaunch_elevated(std::function<void(int)> exit_app);

}  // namespace marsolin::system_slim
