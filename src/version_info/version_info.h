#pragma once
// Turns what the registry and the file system say about a program (a Run
// value, a service's image path, an uninstall entry, a file) into a name a
// person recognises. Pure functions of their input and of what they read:
// no state, no errors; none when nothing usable is found.
#include <optional>
#include <string>
#include <string_view>

namespace marsolin::version_info {

// The display name from the file's version resource: a company name with
// Chinese characters first, then the product name, then the description.
std::optional<std::string> read_version_info(std::string_view command_line_or_path);

// At least two bytes after trimming, and not one of the generic system names.
bool is_meaningful_name(std::string_view name);

// The executable part of a command line: the quoted part, or the text up to
// the first executable extension (".exe" before ".dll", ".com", ".bat", ".cmd").
std::string extract_executable_path(std::string_view command_line);

// %NAME% references expanded; the input unchanged when that fails or the
// result exceeds 1024 UTF-16 units.
std::string expand_env_vars(std::string_view text);

// An indirect resource string ("@file.dll,-123") resolved; none when it
// does not start with "@" or cannot be resolved.
std::optional<std::string> resolve_indirect_string(std::string_view text);

// The choice among the three version strings (already read and trimmed).
std::optional<std::string> choose_display_name(std::string_view company, std::string_view product,
                                               std::string_view description);

}  // namespace marsolin::version_info
