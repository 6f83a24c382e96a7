#pragma once
// Portable or installed: where this copy keeps its files. Nothing is cached;
// every call looks at the files beside the executable and the registry
// again, so a marker added while the program runs counts at the next call.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/system_facts.h"
#include "runtime/portable_files.h"

namespace marsolin::runtime {

// What decides where this copy keeps its files: the executable's path, the
// uninstall entry an installed copy registers, and the per-user folder.
// The default value is the running program; tests describe a copy of their
// own.
struct Installation {
  platform::SystemFacts* facts = nullptr;  // none: the running process
  // "Software\Microsoft\Windows\CurrentVersion\Uninstall\" + this name.
  std::wstring uninstall_entry = L"Corvalde";
  // The known folder Local AppData unless given.
  std::function<Result<std::filesystem::path>()> local_app_data = nullptr;

  platform::SystemFacts& system() const { return facts ? *facts : platform::real_system_facts(); }
  Result<std::filesystem::path> local_app_data_folder() const;
};

// The running executable's full path, or "无法读取当前程序路径: " + the system's text.
Result<std::filesystem::path> current_exe_path(const Installation& copy);

// True = portable. Never fails: problems are logged and decided as the
// safer mode (an unreadable registration counts as installed).
bool detect_portable_mode(const Installation& copy, const std::filesystem::path& exe);

bool current_exe_is_portable(const Installation& copy);
DistributionChannel distribution_channel(const Installation& copy);

// Portable: the executable's folder; installed: "Corvalde" under the known
// folder Local AppData (not created here).
std::optional<std::filesystem::path> app_base_dir(const Installation& copy);

// The portable copy's WebView2 data folder ("webview" beside the
// executable); none for an installed copy. Not created here.
std::optional<std::filesystem::path> portable_webview_dir(const Installation& copy);

// Start-up work of a portable copy, on the main thread before the
// application context: rewrites a missing marker or manifest, creates the
// "webview" folder and fills it once from the shell's default WebView2
// folder (never through a link, there or inside). Returns the web view's
// data folder for the shell, or none (an installed copy keeps the shell's
// default). Failures are only logged.
std::optional<std::filesystem::path> init_runtime(const Installation& copy);

// Copies the tree of the old WebView2 folder without overwriting and
// without reading through a link (each one left out is named in the log);
// the first failure stops it.
Result<void> copy_webview_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);
Result<void> save_webview_migration_state(const std::filesystem::path& file, const WebviewMigrationState& state);

}  // namespace marsolin::runtime
