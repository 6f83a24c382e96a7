#pragma once
// What a command body may ask of the running application besides its
// arguments: events to the page, the services the engines need (and, through
// the shell, the window and the dialogs). Bodies that take it get it before their JSON arguments. The
// dispatcher always holds it in a shared_ptr, so a body may keep a copy
// (shared_from_this) for work that outlives the call.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "ipc/services.h"

namespace marsolin::ipc {

// What the save dialog shows: its title, the proposed name and its one
// filter ("HTML 文件" for "*.html"), whose extension is added to a bare name.
struct SaveFileRequest {
  std::string title;
  std::string file_name;
  std::string filter_name;
  std::string extension;  // without the dot
};

// The native pickers, over the main window while there is one. They block
// the calling (worker) thread until the user closes them.
class Pickers {
 public:
  virtual ~Pickers() = default;
  // The chosen folder as the system displays it; none when cancelled.
  virtual Result<std::optional<std::string>> pick_folder(const std::string& title) = 0;
  // The chosen files or folders; empty when cancelled.
  virtual Result<std::vector<std::string>> pick_paths(bool folders, const std::string& title) = 0;
  // The file name the user confirmed (the overwrite prompt answered); none when cancelled.
  virtual Result<std::optional<std::string>> save_file(const SaveFileRequest& request) = 0;
};

class AppHandle : public EventSink, public std::enable_shared_from_this<AppHandle> {
 public:
  AppHandle() = default;
  explicit AppHandle(Services services) : services_(std::move(services)) {}
  // Ends the application with `code` through the shell's regular exit; may be
  // called from any thread. Without a shell loop the process simply ends.
  virtual void exit(int code) { std::exit(code); }
  // None where no shell runs (tests, tools): the commands then answer as if cancelled.
  virtual Pickers* pickers() { return nullptr; }
  // Never changed after construction, so any thread may read it.
  const Services& services() const { return services_; }

 private:
  Services services_;
};

// For calls that come from nowhere a page listens (tests, tools).
class NullAppHandle final : public AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
};

}  // namespace marsolin::ipc
