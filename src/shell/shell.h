#pragma once
// The desktop shell: the bridge server, the main window (a browser's app
// window, or none in headless mode) and the main thread's loop, which runs
// until the window closes or the page asks the application to end.
#include <filesystem>
#include <optional>

#include "shell/app_context.h"
#include "core/result.h"
#include "ipc/services.h"
#include "shell/dialogs.h"

namespace marsolin::shell {

// `MARSOLIN_SHELL=headless`: no window; the page's address goes to standard
// output as "MARSOLIN_URL <url>" and POST /window/close ends the application.
bool headless_requested();

// Runs the shell to its end and answers the process's exit code; an error
// when it cannot start. `webview_dir` is the portable copy's web-view folder.
// `services` go to every command through the application handle; the
// pickers open `dialogs` (none: the system's), which must outlive the process.
// `browser_program` is started for the window (none: the installed Edge or Chrome).
Result<int> run_shell(const app::AppContext& context, const std::optional<std::filesystem::path>& webview_dir,
                      ipc::Services services, Dialogs* dialogs = nullptr,
                      std::optional<std::filesystem::path> browser_program = std::nullopt);

}  // namespace marsolin::shell
