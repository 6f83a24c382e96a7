#pragma once
// A registry key with its whole subtree read into memory, for a backup the
// program writes itself (no tool, no file between), and such a subtree
// written back by the program itself.
#include <windows.h>

#include <string>
#include <vector>

#include "core/result.h"
#include "platform/registry_copy.h"

namespace marsolin::platform {

// The key and every key below it, parents first, in the order the registry
// lists them. Each key is opened through the handle of its parent and never
// through a registry link: a link anywhere in the tree fails the read, so
// what is copied is what lies below the key. `view`: the registry view the
// key is read in (KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0).
Result<std::vector<RegKeyCopy>> read_key_tree(HKEY root, const std::wstring& subkey, REGSAM view = 0);

// Writes the keys (paths below `subkey`) and their values, each with its
// type and bytes, into `subkey` of `root` in the view given; values and
// keys not named stay as they are. Every key from the hive's root down is
// opened or made inside the one before and never through a registry link:
// a link anywhere on the way, or a REG_LINK value, fails the write there.
// Keys are written in order, so a failure leaves those before it written.
Result<void> write_key_tree(HKEY root, const std::wstring& subkey, const std::vector<RegKeyCopy>& keys,
                            REGSAM view = 0);

}  // namespace marsolin::platform
