#pragma once
// The one-time copy of the data items that older builds kept under Local
// AppData ("Corvalde", directly or in its "data") into the default data
// directory. A state file in the target's ".migration" records that it is
// done, so the copy never runs twice.
#include <filesystem>
#include <optional>

#include "core/result.h"
#include "data_dir/config_file.h"

namespace marsolin::data_dir {

// "legacy_appdata_v1.json" in ".migration" of a default data directory.
std::filesystem::path migration_state_file(const std::filesystem::path& default_dir);

// None when the file is missing, unreadable or does not parse.
std::optional<PortableMigrationState> load_portable_migration_state(const std::filesystem::path& file);

// Portable copies: copies the items of `source` and of `source`\data into
// `target` (nothing overwritten) and then writes the done state. A missing
// source writes no state, so data put there later still moves.
Result<void> run_legacy_appdata_migration(const std::filesystem::path& source, const std::filesystem::path& target);

// Installed copies: copies the legacy items once and records it in the same
// state file, so items the user cleared later do not come back.
Result<void> run_installed_legacy_copy(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace marsolin::data_dir
