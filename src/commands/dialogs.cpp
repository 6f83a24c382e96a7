#include "commands/dialogs.h"

#include "core/log.h"

namespace marsolin::commands {

Json pick_folder_dialog(ipc::AppHandle& app) {
  static const diag::Logger log("varnwick_lib::commands::data_dir");
  auto* pickers = app.pickers();
  if (!pickers) return nullptr;
  auto picked = pickers->pick_folder("选择数据存储目录");
  // The command has no error of its own: a picker that fails counts as cancelled.
  if (!picked) {
    log.warn("{}", picked.error());
    return nullptr;
  }
  if (!*picked) return nullptr;
  return **picked;
}

}  // namespace marsolin::commands
