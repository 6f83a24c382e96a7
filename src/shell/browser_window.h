#pragma once
// The page in a browser's app window (Microsoft Edge, else Google Chrome):
// started with its own profile folder, found by its process, driven with
// Win32 from the main thread. Its closing ends the application.
#include <windows.h>

#include <atomic>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/admin_home.h"
#include "platform/handle.h"
#include "shell/app_context.h"
#include "shell/window.h"

namespace marsolin::shell {

// The first browser installed: Edge, else Chrome; none when neither is.
// Elevated, only the machine's App Paths and program folders are looked in.
std::optional<std::filesystem::path> find_app_browser(bool elevated);

// The browser's profile folder, and whether its extensions may run.
struct BrowserProfile {
  std::filesystem::path folder;
  bool extensions = true;
};

// Elevated, the browser runs with our token: its profile is a folder of the
// admin-only home and its extensions are off, so nothing planted in the
// user's folders runs beside it. Otherwise the portable copy's web-view
// folder named after the window, or the per-user folder named after the
// application.
Result<BrowserProfile> browser_profile(const app::AppContext& context,
                                       const std::optional<std::filesystem::path>& webview_dir, bool elevated,
                                       const platform::AdminHome& home);

class BrowserWindow final : public Window {
 public:
  BrowserWindow(WindowEvents events, std::function<void()> on_closed);
  ~BrowserWindow() override;

  // Starts the browser on `url` and waits (pumping messages) until its window shows.
  Result<void> open(const std::filesystem::path& browser, const std::string& url, const BrowserProfile& profile,
                    Size logical_size, Size logical_min_size);

  Result<void> minimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> close() override;
  Result<void> start_dragging() override;
  Result<bool> is_maximized() override;
  Result<double> scale_factor() override;
  Result<Size> inner_size() override;
  Result<Size> outer_size() override;
  Result<Point> outer_position() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<void> set_size(Size logical) override;
  Result<void> set_min_size(Size logical) override;
  Result<void> set_position(Point physical) override;
  Result<bool> always_on_top() override;
  Result<void> set_always_on_top(bool on) override;
  Result<void> focus() override;

  // Whether the process is the browser or one it started (its job holds
  // them all, the network process that connects to the bridge included).
  bool holds_process(unsigned long pid) const;

  // From the window-event hook (main thread).
  void on_window_event(DWORD event, HWND hwnd);

 private:
  Result<HWND> window() const;
  void notice_geometry();
  void centre();

  WindowEvents events_;
  std::function<void()> on_closed_;
  platform::unique_handle job_;
  platform::unique_handle process_;
  std::atomic<DWORD> pid_{0};  // read by the bridge's threads too
  HWND hwnd_ = nullptr;
  HWINEVENTHOOK hooks_[3] = {};
  HANDLE exit_wait_ = nullptr;
  Size min_logical_{820, 690};
  Size last_inner_{};
  Point last_position_{};
  double last_scale_ = 0;
  bool focused_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace marsolin::shell
