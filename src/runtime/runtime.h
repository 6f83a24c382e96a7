#pragma once
// Portable or installed: where this copy keeps its files. Nothing is cached;
// every call looks at the files beside the executable and the registry
// again, so a marker added while the program runs counts at the next call.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "runtime/portable_files.h"

namespace marsolin::runtime {

// The running executable's full path, or "无法读取当前程序路径: " + the system's text.
Result<std::filesystem::path> current_exe_path();

// True = portable. Never fails: problems are logged and decided as the
// safer mode (an unreadable registration counts as installed).
bool detect_portable_mode(const std::filesystem::path& exe);

bool current_exe_is_portable();
DistributionChannel distribution_channel();

// Portable: the executable's folder; installed: "Corvalde" under the known
// folder Local AppData (not created here).
std::optional<std::filesystem::path> app_base_dir();

// The portable copy's WebView2 data folder ("webview" beside the
// executable); none for an installed copy. Not created here.
std::optional<std::filesystem::path> portable_webview_dir();

// Start-up work of a portable copy, on the main thread before the
// application context: rewrites a missing marker or manifest, creates the
// "webview" folder and fills it once from the shell's default WebView2
// folder. Returns the web view's data folder for the shell, or none (an
// installed copy keeps the shell's default). Failures are only logged.
std::optional<std::filesystem::path> init_runtime();

// Copies the tree of the old WebView2 folder without overwriting and
// without following links; the first failure stops it.
Result<void> copy_webview_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);
Result<void> save_webview_migration_state(const std::filesystem::path& file, const WebviewMigrationState& state);

// Tests register their own uninstall entry instead of the program's
// ("Software\Microsoft\Windows\CurrentVersion\Uninstall\" + name); an empty
// name restores the program's own.
void use_uninstall_entry_name_for_tests(std::wstring name);

}  // namespace marsolin::runtime
