#pragma once
// What a shell-icon backup may write when it is imported again: the .reg
// file as reg.exe exported it (UTF-16LE with its BOM, version 5 header), each
// key it names, created or deleted, the target's own key or one below it.
// The importer takes any line whose first visible character is "[" as a key,
// so every such line is checked, continuation lines included.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::registry {

// Why the file may not be imported for the key ("HKCU\SOFTWARE\…\{CLSID}";
// `wow64` also allows the 32-bit view's "SOFTWARE\WOW6432Node" spelling);
// nothing when every key line lies under it.
std::optional<std::string> reg_file_problem(std::string_view bytes, std::string_view key_path, bool wow64 = false);

// The bytes a reg export wrote, read back from its file: a reg that answers
// success and leaves an empty or unreadable file has made no copy.
Result<std::string> read_back_export(const std::filesystem::path& file);

}  // namespace marsolin::registry
