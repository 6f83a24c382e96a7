#pragma once
// What the shell-icon tool commands need of the registry: the registry
// editor's remembered key, pointed at an entry before the editor starts.
#include <string>

#include "core/result.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

// Writes "LastKey" of the registry editor (HKCU\...\Applets\Regedit) so the
// editor opens at the entry's key, under the root name it used last ("计算机"
// when none). Only an entry whose key exists is pointed at; the value
// written, or the error text.
Result<std::string> point_registry_editor_at(const ShellIconTarget& target);

}  // namespace marsolin::registry
