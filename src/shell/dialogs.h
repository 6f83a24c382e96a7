#pragma once
// The native file and folder pickers, opened only by back-end commands.
// They block the calling (worker) thread until the user closes them. Tests
// install canned answers with `set_dialogs`.
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace marsolin::shell {

class MainLoop;
class Window;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen folder as the system displays it; none when cancelled.
  virtual Result<std::optional<std::string>> pick_folder(const std::string& title) = 0;
  // The chosen items; empty when cancelled.
  virtual Result<std::vector<std::string>> pick_files(const std::string& title) = 0;
  virtual Result<std::vector<std::string>> pick_folders(const std::string& title) = 0;
};

// The system's file dialog (IFileOpenDialog), without parent window or starting folder.
class NativeDialogs final : public Dialogs {
 public:
  Result<std::optional<std::string>> pick_folder(const std::string& title) override;
  Result<std::vector<std::string>> pick_files(const std::string& title) override;
  Result<std::vector<std::string>> pick_folders(const std::string& title) override;
};

Dialogs& dialogs();
void set_dialogs(Dialogs* replacement);  // nullptr: the native pickers

// The main window while the shell runs (none: no window to lower). Its calls
// go through the main loop, since a picker runs on a worker thread.
void set_picker_window(MainLoop* loop, Window* window);

// A picker over the main window: a window kept on top is lowered and focused
// first, and put on top again afterwards; failures of those calls are ignored.
Result<std::optional<std::string>> pick_folder_over_main_window(const std::string& title);
Result<std::vector<std::string>> pick_paths_over_main_window(bool folders, const std::string& title);

}  // namespace marsolin::shell
