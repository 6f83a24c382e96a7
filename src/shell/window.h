#pragma once
// The main window as the page and the dialogs see it. Sizes returned are
// physical pixels, sizes given to set_size/set_min_size logical pixels,
// positions physical. Implementations: the browser's app window (Windows)
// and the virtual window of the headless shell. Called on the main thread.
#include <functional>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace marsolin::shell {

struct Size {
  int width = 0, height = 0;
};
struct Point {
  int x = 0, y = 0;
};
struct Monitor {
  Point position;
  Size size;
  Point work_position;
  Size work_size;
  double scale_factor = 1.0;
};

// Window notifications go to the page's event stream (window:resized, …).
using WindowEvents = std::function<void(std::string_view event, const Json& payload)>;

class Window {
 public:
  virtual ~Window() = default;

  virtual Result<void> minimize() = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> close() = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<Size> inner_size() = 0;
  virtual Result<Size> outer_size() = 0;
  virtual Result<Point> outer_position() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<void> set_size(Size logical) = 0;
  virtual Result<void> set_min_size(Size logical) = 0;
  virtual Result<void> set_position(Point physical) = 0;

  // For the pickers: a window kept on top would hide them.
  virtual Result<bool> always_on_top() = 0;
  virtual Result<void> set_always_on_top(bool on) = 0;
  virtual Result<void> focus() = 0;
};

// The page's `POST /window/<op>` with its JSON body, answered like a command.
Result<Json> window_operation(Window& window, std::string_view op, const Json& body);

// The headless shell's window: nothing on screen, only the state the page
// reads and sets; `on_close` ends the application.
class VirtualWindow final : public Window {
 public:
  VirtualWindow(WindowEvents events, std::function<void()> on_close);

  Result<void> minimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> close() override;
  Result<void> start_dragging() override { return ok(); }
  Result<bool> is_maximized() override { return maximized_; }
  Result<double> scale_factor() override { return 1.0; }
  Result<Size> inner_size() override { return size_; }
  Result<Size> outer_size() override { return size_; }
  Result<Point> outer_position() override { return position_; }
  Result<std::optional<Monitor>> current_monitor() override;
  Result<void> set_size(Size logical) override;
  Result<void> set_min_size(Size logical) override;
  Result<void> set_position(Point physical) override;
  Result<bool> always_on_top() override { return on_top_; }
  Result<void> set_always_on_top(bool on) override;
  Result<void> focus() override { return ok(); }

 private:
  void resized();

  WindowEvents events_;
  std::function<void()> on_close_;
  Size size_{860, 720};
  Size min_size_{820, 690};
  Size restored_size_{860, 720};
  Point position_{0, 0};
  Point restored_position_{0, 0};
  bool maximized_ = false;
  bool on_top_ = false;
};

}  // namespace marsolin::shell
