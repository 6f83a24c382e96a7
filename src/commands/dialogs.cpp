#include "commands/dialogs.h"

#include "core/log.h"
#include "shell/dialogs.h"

namespace marsolin::commands {

Json pick_folder_dialog() {
  static const diag::Logger log("varnwick_lib::commands::data_dir");
  auto picked = shell::pick_folder_over_main_window("选择数据存储目录");
  // The command has no error of its own: a picker that fails counts as cancelled.
  if (!picked) {
    log.warn("{}", picked.error());
    return nullptr;
  }
  if (!*picked) return nullptr;
  return **picked;
}

}  // namespace marsolin::commands
