#pragma once
// The bridge keeps one port from launch to launch: the page's local storage
// belongs to its origin, and the origin carries the port. The port in use is
// remembered in the configuration folder; another one is taken only when
// that one is held by some other program.
#include <filesystem>
#include <functional>
#include <optional>

#include "data_dir/data_dir.h"

namespace marsolin::shell {

inline constexpr int k_default_port = 38917;

// "shell_port" in the configuration folder; none without a base folder.
std::optional<std::filesystem::path> port_file(const data_dir::DataDirectory& data);
std::optional<int> load_port(const std::filesystem::path& file);
void save_port(const std::filesystem::path& file, int port);

struct PortBinder {
  std::function<bool(int port)> bind;         // the one port, exclusively
  std::function<int()> bind_any;              // any free port, 0 when none
  std::function<bool()> wait_for_other_copy;  // true after another copy of the program ended
};

// Binds the preferred port; when it is taken and another copy of the program
// was holding it (a restart or an elevated relaunch), waits for that copy to
// end and tries again; else any free port. Answers the port bound, 0 for none.
int bind_stable_port(int preferred, const PortBinder& binder);

// Marks this process as the program's serving copy for the others (held
// until the process ends) and, when another copy holds the mark, waits up to
// `timeout_ms` for it to end. Answers whether another copy was found.
bool wait_for_previous_copy(unsigned timeout_ms);

}  // namespace marsolin::shell
