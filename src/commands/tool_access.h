#pragma once
// Where the commands find Windows tools: the services' lookup when a test
// handed one in, else the running system's folders (never a search).
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/result.h"
#include "ipc/app_handle.h"
#include "platform/tool_lookup.h"

namespace marsolin::commands {

inline Result<std::shared_ptr<const platform::ToolLookup>> tools_of(ipc::AppHandle& app) {
  if (app.services().tools) return app.services().tools;
  auto system = platform::system_tool_lookup();
  if (!system) return std::move(system).take_error();
  return std::shared_ptr<const platform::ToolLookup>(std::make_shared<platform::FolderToolLookup>(std::move(*system)));
}

// HKCU is the desktop user's own hive unless the shell is known to run as
// someone else (another account's password elevated the program); a shell
// that cannot be read leaves it taken as the user's own.
inline bool users_own_hive(platform::SystemFacts& facts) { return facts.runs_as_desktop_user().value_or(true); }

// Elevated, a change confined to the desktop user's own hive: its backup is
// the program's own writing, kept where an unelevated run keeps it, with no
// need of the admin-only home.
inline bool elevated_in_users_hive(ipc::AppHandle& app) {
  auto& facts = app.services().system();
  return facts.is_elevated() && users_own_hive(facts);
}

// Where a system tool writes a report the program reads back: elevated, the
// admin-only home, since what is read there steers what the program does;
// otherwise the user's own %TEMP%. The home is never made by a user's token.
inline Result<std::filesystem::path> tool_report_folder(ipc::AppHandle& app) {
  if (app.services().system().is_elevated()) return app.services().home()->subfolder(L"reports");
  std::error_code failed;
  auto temp = std::filesystem::temp_directory_path(failed);
  if (failed) return err("无法定位临时目录: " + failed.message());
  return temp;
}

}  // namespace marsolin::commands
