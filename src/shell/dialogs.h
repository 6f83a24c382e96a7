#pragma once
// The native file and folder pickers, opened only by back-end commands.
// They block the calling (worker) thread until the user closes them. Tests
// hand the shell canned answers in their place.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/app_handle.h"

namespace marsolin::shell {

using ipc::SaveFileRequest;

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
  // A file name to save under, the system's overwrite prompt answered; none when cancelled.
  virtual Result<std::optional<std::string>> save_file(const SaveFileRequest& request) = 0;
};

// The system's file dialog (IFileOpenDialog), without parent window or starting folder.
class NativeDialogs final : public Dialogs {
 public:
  Result<std::optional<std::string>> pick_folder(const std::string& title) override;
  Result<std::vector<std::string>> pick_files(const std::string& title) override;
  Result<std::vector<std::string>> pick_folders(const std::string& title) override;
  Result<std::optional<std::string>> save_file(const SaveFileRequest& request) override;
};

// The pickers over the main window: a window kept on top is lowered and
// focused first, and put on top again afterwards; failures of those calls are
// ignored. The window's calls go through the main loop, since a picker runs
// on a worker thread.
class MainWindowPickers final : public ipc::Pickers {
 public:
  MainWindowPickers(Dialogs& dialogs, MainLoop& loop) : dialogs_(dialogs), loop_(loop) {}
  // The main window from now on; none: no window to lower (the shell has ended).
  void use_window(Window* window);

  Result<std::optional<std::string>> pick_folder(const std::string& title) override;
  Result<std::vector<std::string>> pick_paths(bool folders, const std::string& title) override;
  Result<std::optional<std::string>> save_file(const SaveFileRequest& request) override;

 private:
  template <class F>
  void on_window(F call);
  template <class F>
  auto over_window(F pick);

  Dialogs& dialogs_;
  MainLoop& loop_;
  std::mutex lock_;
  Window* window_ = nullptr;
};

}  // namespace marsolin::shell
