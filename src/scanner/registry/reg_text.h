#pragma once
// A .reg backup the program writes itself: the key read through the registry
// (no tool, no file between) and written in the form reg import reads, each
// value with its own type; and a backup imported by the program itself from
// the bytes it checked, never by a tool handed the file's path.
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

// The keys and values of a .reg backup (read_reg_file over these very bytes:
// nothing is read from the file again) written into the registry in the
// view given, through platform::write_key_tree; nothing is written unless
// the whole file reads. `key_path` ("HKCU\…" or "HKLM\…") is the one key the
// file may write, itself or below.
Result<void> import_reg_file(std::string_view bytes, std::string_view key_path, REGSAM view = 0);

}  // namespace marsolin::registry
