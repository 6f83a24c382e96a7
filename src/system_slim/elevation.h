#pragma once
#include <functional>

#include "core/result.h"
#include "platform/system_facts.h"

namespace marsolin::system_slim {

// Whether the process token is elevated (false when it cannot be read).
bool is_process_elevated(platform::SystemFacts& facts);

// Starts this executable again through "runas" and, once that copy runs,
// calls `exit_app(0)` from a thread of its own 300 ms later. false when
// already elevated or when the user refused the prompt.
Result<bool> relaunch_elevated(platform::SystemFacts& facts, std::function<void(int)> exit_app);

}  // namespace marsolin::system_slim
