#pragma once
// The context-menu cleaner's rules that need no system: where entries live,
// how risky each is, how the two roots' entries merge and sort, which keys a
// deletion may touch and what its backup file is called.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/registry/records.h"

namespace marsolin::registry {

struct ContextMenuLocation {
  const char* scope;  // "file", "folder", "background", "drive" or "library"
  const char* path;   // below the class base
};

// Five verb locations, then six handler locations, in scan order.
extern const std::array<ContextMenuLocation, 11> k_context_menu_locations;

// A handler key (below shellex\ContextMenuHandlers), not a verb.
bool is_handler_subpath(std::string_view reg_subpath);

struct ContextMenuRisk {
  const char* level;  // "safe", "caution" or "danger"
  bool is_system_protected = false;
};
// A handler whose server is there or cannot be found is the shell's own
// business; everything else is as safe as its root.
ContextMenuRisk context_menu_risk(bool handler, std::string_view exe_status, bool machine_wide);

// One entry per key path of the two roots (compared in lower case): a
// missing program wins, else the per-user entry; a replacement keeps the
// first one's place.
std::vector<ContextMenuEntry> merge_context_menu_entries(std::vector<ContextMenuEntry> entries);

// "missing", "ok", "unknown", then display name in lower case (stable).
void sort_context_menu_entries(std::vector<ContextMenuEntry>& entries);

// A direct child key of one of the eleven locations, below "Software\Classes"
// in any case. A NUL is never allowed: the registry would end the name there.
bool is_deletable_context_menu_path(std::string_view reg_subpath);

// The backup's file name: root, "_", the key path with "\" and the
// characters a file name cannot hold as "_" and "*" as "all", "_", the
// stamp, then "_<n>" when n > 0, and ".reg".
std::string context_menu_backup_name(std::string_view reg_root, std::string_view reg_subpath, std::string_view stamp,
                                     unsigned n);

}  // namespace marsolin::registry
