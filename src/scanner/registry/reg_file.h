#pragma once
// A .reg backup read back: the file as reg export or the program itself
// wrote it (UTF-16LE with its mark, the version 5 header, a key line in
// brackets, then its values), read whole into the keys and values it
// writes, or refused whole. The program imports what this reads and nothing
// else, so the check of a file and its import can never see two different
// files. Deletions never stand in an export: a file with one is refused.
// No <windows.h>.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/registry_copy.h"

namespace marsolin::registry {

// The keys the file writes, each with its path below `key_path`
// ("HKCU\SOFTWARE\…\{CLSID}"; `wow64` also allows the 32-bit view's
// "SOFTWARE\WOW6432Node" spelling), in the file's order with their values in
// order: "text" is REG_SZ with its closing NUL (escapes \\ \" \n \r \0),
// dword:xxxxxxxx a REG_DWORD, hex: REG_BINARY and hex(N): type N with the
// bytes as written (a line ending in "\" goes on in the next). Blank lines
// and ";" comments are passed over; anything else refuses the file, as does
// a key that is not the allowed key or below it.
Result<std::vector<platform::RegKeyCopy>> read_reg_file(std::string_view bytes, std::string_view key_path,
                                                        bool wow64 = false);

// Why the file may not be imported for the key; nothing when it reads.
std::optional<std::string> reg_file_problem(std::string_view bytes, std::string_view key_path, bool wow64 = false);

}  // namespace marsolin::registry
