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

// Opens the item's folder in Explorer with the item selected, through the
// shell's own call: the path is never part of a command line, where Explorer
// would read a comma or a quote in a name as its own syntax. The error is the
// system's text (a missing item cannot be selected).
Result<void> select_in_explorer(const std::filesystem::path& item);

}  // namespace marsolin::platform
