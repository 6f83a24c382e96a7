#pragma once
// What a command body may ask of the running application besides its
// arguments: events to the page (and, through the shell, the window and the
// dialogs). Bodies that take it get it before their JSON arguments. The
// dispatcher always holds it in a shared_ptr, so a body may keep a copy
// (shared_from_this) for work that outlives the call.
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/json.h"

namespace marsolin::ipc {

class AppHandle : public std::enable_shared_from_this<AppHandle> {
 public:
  virtual ~AppHandle() = default;
  // Sends one event to every page listening; never blocks on a slow page.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Ends the application with `code` through the shell's regular exit; may be
  // called from any thread. Without a shell loop the process simply ends.
  virtual void exit(int code) { std::exit(code); }
};

// For calls that come from nowhere a page listens (tests, tools).
class NullAppHandle final : public AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
};

}  // namespace marsolin::ipc
