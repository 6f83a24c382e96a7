#pragma once
// Explorer is started one way: by its path in the Windows folder (never
// looked up on PATH), each argument quoted as the child parses it, and not
// waited for.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/system_facts.h"

namespace marsolin::platform {

// "<Windows folder>\explorer.exe"; C:\Windows when that folder cannot be read.
std::filesystem::path explorer_path();

// Starts Explorer with these arguments through `facts` (tests record the
// command line there); the error is the system's text.
Result<void> start_explorer(const std::vector<std::wstring>& args, SystemFacts& facts);

}  // namespace marsolin::platform
