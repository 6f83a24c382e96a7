#pragma once
// The context-menu scan: every shell verb and context-menu handler that
// programs registered for files, folders, backgrounds, drives and libraries,
// machine-wide and for the user, with the program each starts and whether
// that program is still there. It only reads.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/registry.h"
#include "scanner/registry/context_menu_program.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

// Both roots merged and sorted, missing programs counted. Never fails: what
// cannot be read is left out.
ContextMenuScanResult scan_context_menu_entries(const ProgramLookup& lookup);

// The file a handler's class registers as its in-process server, looked up
// in the user's classes before the machine's; none when its class or server
// cannot be found.
std::optional<std::string> resolve_handler_server(const platform::RegKey& handler, std::string_view key_name,
                                                  const ProgramLookup& lookup);

}  // namespace marsolin::registry
