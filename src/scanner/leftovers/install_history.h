#pragma once
// "install_history.json" in the data directory: the lower-case folder names
// that some scan knew as a program's. Names only ever join it, so a folder
// whose program is gone is still recognised by the scans that follow.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::scanner::leftovers {

inline constexpr const char* k_install_history_file = "install_history.json";

// A JSON array of texts (white space around it allowed, duplicates
// collapse); the reader's error for anything else.
Result<std::set<std::string>> parse_install_history(std::string_view text);

// The file's layout: two-space indent, one name per line, "[]" when empty,
// no line break at the end.
std::string install_history_text(const std::set<std::string>& names);

// The real reader: none when the file is not there.
Result<std::optional<std::string>> read_history_file(const std::filesystem::path& file);

using HistoryReader = std::function<Result<std::optional<std::string>>(const std::filesystem::path&)>;
using DataDirectoryFn = std::function<std::filesystem::path()>;

// One exchange with the history: reads the names it holds (a missing or
// malformed file counts as empty) and writes back their union with
// `known_now`. Exchanges of the process take turns, so two scans never drop
// each other's names. A file that is there but cannot be read is left as it
// is: writing would lose what it holds. Answers the names read.
std::set<std::string> exchange_install_history(const DataDirectoryFn& data_directory, const HistoryReader& read,
                                               const std::set<std::string>& known_now);

}  // namespace marsolin::scanner::leftovers
