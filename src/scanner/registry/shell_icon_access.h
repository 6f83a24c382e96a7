#pragma once
// The registry access every operation on one shell-icon entry shares: the
// root key and view of a target, its keys, the NameSpace key, a class's
// server path, and lifting the anti-resurrection lock.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/registry.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

struct RootAndView {
  HKEY root = HKEY_CURRENT_USER;
  std::uint32_t view_flag = 0;
};

// HKEY_CURRENT_USER for "HKCU", HKEY_LOCAL_MACHINE for any other hive.
Result<RootAndView> resolve_hive_and_view(const ShellIconTarget& target);
HKEY root_of_hive(const std::string& hive);

// The entry's key; `access` carries the view flag.
Result<platform::RegKey> open_shell_icon_key(const ShellIconTarget& target, HKEY root, REGSAM access);
// The MyComputer NameSpace key, `access` joined with the view flag.
Result<platform::RegKey> open_namespace_parent(HKEY root, std::uint32_t view_flag, REGSAM access);

// The default value of InProcServer32, else of LocalServer32, as stored.
std::optional<std::string> read_com_server_path(const platform::RegKey& clsid_key);

// A registry value as text by the cleaner's rule (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ; trailing NULs dropped; nothing expanded).
std::optional<std::string> read_text_value(const platform::RegKey& key, const std::wstring& name);

// Deletes every lock entry from the key's DACL, the other entries in order.
Result<void> remove_anti_resurrection_lock(HKEY key);

}  // namespace marsolin::registry
