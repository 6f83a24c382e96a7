#pragma once
// The folders that commonly grow large on the system drive and can live on
// another drive behind a junction: the plan proposes those that exist, and a
// custom folder a row already covers is refused.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace marsolin::migration {

struct BuiltinFolder {
  std::string_view id;
  std::string_view name;
  std::string_view path_template;           // one placeholder at its start
  std::vector<std::string_view> processes;  // executables that hold it open; empty: look inside
};

std::span<const BuiltinFolder> builtin_folders();

// %APPDATA%, %LOCALAPPDATA% and %USERPROFILE% (case-sensitive, in that
// order) replaced by their variables, unchanged; nothing when a placeholder
// the template holds has no readable variable.
std::optional<std::filesystem::path> expand_folder_placeholders(std::string_view path_template);

}  // namespace marsolin::migration
