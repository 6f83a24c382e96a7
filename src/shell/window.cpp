#include "shell/window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marsolin::shell {
namespace {

Json size_json(Size s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json point_json(Point p) { return Json{{"x", p.x}, {"y", p.y}}; }

Result<int> whole_number(const Json& body, const char* key, bool positive) {
  if (!body.is_object() || !body.contains(key) || !body[key].is_number()) {
    return err(std::string("window operation needs a number `") + key + "`");
  }
  double v = body[key].get<double>();
  if (!std::isfinite(v) || std::abs(v) > 1e6 || (positive && v < 1)) {
    return err(std::string("window operation got an unusable `") + key + "`");
  }
  return static_cast<int>(std::lround(v));
}

Result<Size> size_arg(const Json& body) {
  auto w = whole_number(body, "width", true);
  if (!w) return std::move(w).take_error();
  auto h = whole_number(body, "height", true);
  if (!h) return std::move(h).take_error();
  return Size{*w, *h};
}

template <class T, class F>
Result<Json> answer(Result<T> r, F to_json) {
  if (!r) return std::move(r).take_error();
  return to_json(*r);
}

Result<Json> done(Result<void> r) {
  if (!r) return std::move(r).take_error();
  return Json(nullptr);
}

}  // namespace

Result<Json> window_operation(Window& w, std::string_view op, const Json& body) {
  if (op == "minimize") return done(w.minimize());
  if (op == "maximize") return done(w.maximize());
  if (op == "unmaximize") return done(w.unmaximize());
  if (op == "close") return done(w.close());
  if (op == "start_dragging") return done(w.start_dragging());
  if (op == "is_maximized") return answer(w.is_maximized(), [](bool b) { return Json(b); });
  if (op == "scale_factor") return answer(w.scale_factor(), [](double d) { return Json(d); });
  if (op == "inner_size") return answer(w.inner_size(), size_json);
  if (op == "outer_size") return answer(w.outer_size(), size_json);
  if (op == "outer_position") return answer(w.outer_position(), point_json);
  if (op == "current_monitor") {
    return answer(w.current_monitor(), [](const std::optional<Monitor>& m) {
      if (!m) return Json(nullptr);
      return Json{{"position", point_json(m->position)},
                  {"size", size_json(m->size)},
                  {"work_area", {{"position", point_json(m->work_position)}, {"size", size_json(m->work_size)}}},
                  {"scale_factor", m->scale_factor}};
    });
  }
  if (op == "set_size" || op == "set_min_size") {
    auto size = size_arg(body);
    if (!size) return std::move(size).take_error();
    return done(op == "set_size" ? w.set_size(*size) : w.set_min_size(*size));
  }
  if (op == "set_position") {
    auto x = whole_number(body, "x", false);
    if (!x) return std::move(x).take_error();
    auto y = whole_number(body, "y", false);
    if (!y) return std::move(y).take_error();
    return done(w.set_position(Point{*x, *y}));
  }
  return err("unknown window operation: " + std::string(op));
}

// ---- virtual window -------------------------------------------------------

namespace {
constexpr Size k_screen{1920, 1080};
}

VirtualWindow::VirtualWindow(WindowEvents events, std::function<void()> on_close)
    : events_(std::move(events)), on_close_(std::move(on_close)) {}

void VirtualWindow::resized() {
  if (events_) events_("window:resized", size_json(size_));
}

Result<void> VirtualWindow::minimize() { return ok(); }

Result<void> VirtualWindow::maximize() {
  if (!maximized_) {
    restored_size_ = size_;
    restored_position_ = position_;
    maximized_ = true;
    size_ = k_screen;
    position_ = {0, 0};
  }
  resized();
  return ok();
}

Result<void> VirtualWindow::unmaximize() {
  if (maximized_) {
    maximized_ = false;
    size_ = restored_size_;
    position_ = restored_position_;
  }
  resized();
  return ok();
}

Result<void> VirtualWindow::close() {
  if (on_close_) on_close_();
  return ok();
}

Result<std::optional<Monitor>> VirtualWindow::current_monitor() {
  return std::optional<Monitor>(Monitor{{0, 0}, k_screen, {0, 0}, k_screen, 1.0});
}

Result<void> VirtualWindow::set_size(Size logical) {
  maximized_ = false;
  size_ = {std::max(logical.width, min_size_.width), std::max(logical.height, min_size_.height)};
  resized();
  return ok();
}

Result<void> VirtualWindow::set_min_size(Size logical) {
  min_size_ = logical;
  return ok();
}

Result<void> VirtualWindow::set_position(Point physical) {
  position_ = physical;
  if (events_) events_("window:moved", point_json(position_));
  return ok();
}

Result<void> VirtualWindow::set_always_on_top(bool on) {
  on_top_ = on;
  return ok();
}

}  // namespace marsolin::shell
