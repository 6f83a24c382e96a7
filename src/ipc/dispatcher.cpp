#include "ipc/dispatcher.h"

#include <algorithm>

#include "core/log.h"
#include "core/tasks.h"

namespace marsolin::ipc {
namespace {
const diag::Logger g_log("varnwick_lib");
}

CommandTable::CommandTable(std::vector<CommandEntry> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(),
            [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  if (it == entries_.end() || it->name != name) return nullptr;
  return &*it;
}

std::string command_not_found(std::string_view name) { return strfmt("Command {} not found", name); }

namespace detail {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  return strfmt("invalid args `{}` for command `{}`: {}", key, command, inner);
}

Reply panic_reply(std::exception_ptr failure) {
  auto text = tasks::describe_panic(failure);
  g_log.error("命令执行异常: {}", text);
  return Reply::reject(text);
}

}  // namespace detail

bool dispatch(const CommandTable& table, Invocation&& call) {
  const CommandEntry* entry = table.find(call.name);
  if (!entry) return false;
  if (!call.app) call.app = std::make_shared<NullAppHandle>();
  if (entry->mode == Mode::sync) {
    entry->run(call);
    return true;
  }
  // The arguments are read inside the task, never on the calling thread.
  auto moved = std::make_shared<Invocation>(std::move(call));
  tasks::spawn([entry, moved] { entry->run(*moved); });
  return true;
}

bool command_dispatcher(Invocation&& call) { return dispatch(command_table(), std::move(call)); }

}  // namespace marsolin::ipc
