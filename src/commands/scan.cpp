#include "commands/scan.h"

#include <algorithm>
#include <windows.h>

#include "core/strfmt.h"
#include "core/tasks.h"
#include "platform/drive_letter.h"
#include "system_slim/system_drive.h"

namespace marsolin::commands {
namespace {

namespace bf = scanner::big_files;

}  // namespace

std::size_t clamp_large_file_top_n(std::optional<std::uint64_t> top_n) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(top_n.value_or(100), 10, 500));
}

char large_file_drive_letter(const std::optional<std::string>& drive_letter) {
  if (drive_letter) {
    if (auto c = platform::drive_letter_in(*drive_letter)) return *c;
  }
  return system_slim::system_drive_letter();
}

Result<std::vector<bf::LargeFileEntry>> scan_large_files(ipc::AppHandle& app, std::optional<std::uint64_t> top_n,
                                                         std::optional<std::string> drive_letter) {
  bf::large_file_cancel_flag().store(false);
  std::size_t n = clamp_large_file_top_n(top_n);
  char letter = large_file_drive_letter(drive_letter);
  if (!bf::drive_root_exists(letter)) return err(strfmt("磁盘不存在或不可访问: {}:\\", letter));
  // The body waits for its worker, so the handle outlives it.
  ipc::AppHandle* events = &app;
  return tasks::run_blocking("扫描任务异常: ", [n, letter, events] { return bf::scan_big_files(n, letter, events); });
}

Result<void> cancel_large_file_scan() {
  bf::cancel_large_file_scan();
  return ok();
}

}  // namespace marsolin::commands
