#pragma once
// The user's own shell verbs for files, folders and folder backgrounds, and
// switching one off and on through "LegacyDisable", which Windows reads as
// "hide this verb". Nothing is deleted; only HKEY_CURRENT_USER is touched.
#include <string>
#include <vector>

#include "core/result.h"
#include "scanner/registry/startup_vocabulary.h"

namespace marsolin::registry {

// Sorted by name in lower case; never fails (what cannot be read is left out).
std::vector<ShellMenuItem> scan_shell_menu_items();

// `enabled` removes "LegacyDisable" (a missing value is fine), otherwise it
// is written as an empty REG_SZ. `location` must lie below
// "Software\Classes\" of HKEY_CURRENT_USER; no key is created.
Result<void> toggle_shell_menu_item(const std::string& location, bool enabled);

}  // namespace marsolin::registry
