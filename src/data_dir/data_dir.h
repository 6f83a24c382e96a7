#pragma once
// The data directory: the one folder where the back end keeps what outlives
// a run. Resolved once per process on first use, from "config.json" in the
// base folder's "config"; every caller gets a copy of the path and joins its
// own names to it. Only `set_data_dir` replaces it.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "data_dir/config_file.h"

namespace marsolin::data_dir {

// A copy of the current data directory; the first call resolves it (other
// threads wait for that one resolution). Never fails.
std::filesystem::path current_data_dir();

// The resolution itself: brings older layouts into the current one, probes
// that the folder can be written and rewrites "config.json". Never fails.
std::filesystem::path init_data_dir();

// "config.json" in the base folder's "config"; none without a base folder.
std::optional<std::filesystem::path> config_file_path();
// The base folder joined with "data"; "." without a base folder.
std::filesystem::path default_data_dir();
// "Corvalde" under the known folder Local AppData, where older builds kept everything.
std::optional<std::filesystem::path> legacy_base_dir();

std::optional<DataDirConfig> load_data_dir_config(const std::filesystem::path& file);
Result<void> save_data_dir_config(const std::filesystem::path& data_dir);

std::filesystem::path choose_writable_data_dir(const std::filesystem::path& folder, bool portable);

// Creates the folder with its parents, writes and deletes an empty
// ".corvalde-write-probe-<pid>" in it.
Result<void> probe_dir_writable(const std::filesystem::path& folder);

void migrate_legacy_default_dir(const std::filesystem::path& default_dir, bool portable);

// What a copy left out: links inside the items (never entered) and linked
// items whose content could not be reached.
using NotCopied = std::vector<std::filesystem::path>;
// "未复制的链接: a、b"; empty when nothing was left out.
std::string not_copied_text(const NotCopied& left_out);

// Copies the named data items (folders merged, files only where the target
// has none of that name), stopping at the first failure. An item that is
// itself a link is copied through to its content (only read there); links
// inside the items are not entered and come back as left out.
Result<NotCopied> copy_data_items(const std::filesystem::path& source, const std::filesystem::path& target,
                                  std::span<const std::wstring_view> items = k_data_items);
Result<NotCopied> copy_data_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// An existing path: its canonical final path ("\\?\" form); otherwise the
// path made absolute against the working directory.
Result<std::filesystem::path> resolve_absolute_path(const std::filesystem::path& path);

// Moves the data directory to `new_dir` (an absolute folder, empty or not
// yet existing, neither inside the current one nor containing it): copies
// the data items, records the folder in "config.json", then switches.
// Answers what the copy left out.
Result<NotCopied> set_data_dir(const std::string& new_dir);

// The current data directory as text.
std::string get_data_directory();

// Forgets the resolved folder so the next call resolves again.
void reset_data_dir_for_tests();

}  // namespace marsolin::data_dir
