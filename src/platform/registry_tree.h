#pragma once
// A registry key with its whole subtree read into memory, for a backup the
// program writes itself (no tool, no file between).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace marsolin::platform {

struct RegValueCopy {
  std::wstring name;  // empty: the key's default value
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

struct RegKeyCopy {
  std::wstring path;  // below the key read, "" for the key itself
  std::vector<RegValueCopy> values;
};

// The key and every key below it, parents first, in the order the registry
// lists them. Each key is opened through the handle of its parent and never
// through a registry link: a link anywhere in the tree fails the read, so
// what is copied is what lies below the key. `view`: the registry view the
// key is read in (KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0).
Result<std::vector<RegKeyCopy>> read_key_tree(HKEY root, const std::wstring& subkey, REGSAM view = 0);

}  // namespace marsolin::platform
