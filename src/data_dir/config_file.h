#pragma once
// The records the data directory keeps on disk ("config.json" and the state
// of the one-time legacy copy) and the fixed lists of data items: pure text
// work, no operating system.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "runtime/portable_files.h"

namespace marsolin::data_dir {

// What moves with the data directory. Other files of the folder stay behind
// when legacy data is copied.
inline constexpr std::array<std::wstring_view, 6> k_data_items = {
    L"install_history.json", L"leftover_whitelist.json", L"logs",
    L"reg_backups",          L"disk_growth_snapshots",   L"driver_backups"};
// A change of the data directory also carries the folder-migration records
// and the journals of any left in a phase: without them folders moved behind
// a junction could no longer be restored, nor a move cut short be finished.
inline constexpr std::array<std::wstring_view, 9> k_data_items_on_change = {L"install_history.json",
                                                                            L"leftover_whitelist.json",
                                                                            L"logs",
                                                                            L"reg_backups",
                                                                            L"disk_growth_snapshots",
                                                                            L"driver_backups",
                                                                            L"migration_records.json",
                                                                            L"custom_folders.json",
                                                                            L"migration_journals"};

struct DataDirConfig {
  std::string data_dir;
  std::optional<std::string> data_dir_mode;  // "relative" for a portable copy's own "data"

  bool portable_relative() const { return data_dir == "data" && data_dir_mode && *data_dir_mode == "relative"; }
};

// Leading byte-order marks are skipped; `data_dir` is required, a missing
// `data_dir_mode` reads as null, a key given twice is an error.
Result<DataDirConfig> parse_data_dir_config(std::string_view text);
// Four lines, no line end after the closing brace.
std::string data_dir_config_text(const DataDirConfig& config);

// A drive letter with a root separator, or a UNC, device or extended-length
// prefix. "D:Data", "\Data" and "Data" are not absolute.
bool is_absolute_path_text(std::string_view text);

// The state file of the one-time legacy copy; read unchanged (a leading
// byte-order mark does not parse).
using PortableMigrationState = runtime::MigrationState;

}  // namespace marsolin::data_dir
