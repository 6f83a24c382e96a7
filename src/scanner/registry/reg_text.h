#pragma once
// A .reg backup the program writes itself: the key read through the registry
// (no tool, no file between) and written in the form reg import reads, each
// value with its own type; and the file put down whole under its name.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/registry_tree.h"

namespace marsolin::registry {

// The blocks of the key and its subtree as reg export writes them (without
// the editor's header), named below `key_path` ("HKEY_CURRENT_USER\…"):
// texts that fit a quoted line as "…", a four-byte DWORD as dword:, every
// other value as hex(type): with its bytes as stored. Fails on a name no
// .reg line can hold (a line break in it).
Result<std::vector<std::string>> reg_key_lines(std::string_view key_path,
                                               const std::vector<platform::RegKeyCopy>& tree);

// The same, read from the registry (in the view given): `root_name` spells
// `root` as reg does.
Result<std::vector<std::string>> copy_key_lines(HKEY root, std::string_view root_name, const std::wstring& subkey,
                                                REGSAM view = 0);

}  // namespace marsolin::registry
