#include "scanner/registry/shell_icon_log.h"

#include "core/log.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace marsolin::registry {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::shell_icons");

}  // namespace

std::filesystem::path shell_icon_log_path(const std::filesystem::path& data_directory) {
  return data_directory / L"logs" / L"shell_icons.log";
}

std::string shell_icon_log_line(const std::string& timestamp, const ShellIconTarget& target, std::string_view operation,
                                const Result<ShellIconOperationResult>& outcome) {
  Json record{{"timestamp", timestamp}, {"operation", operation}, {"target", target}};
  if (outcome) {
    record["success"] = outcome->success;
    record["message"] = outcome->message;
    record["backupPath"] = outcome->backup_path ? Json(*outcome->backup_path) : Json(nullptr);
  } else {
    record["success"] = false;
    record["message"] = outcome.error();
    record["backupPath"] = nullptr;
  }
  // Invalid UTF-8 from a worker's text is replaced rather than failing the record.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_shell_icon_log(const std::filesystem::path& log_path, const ShellIconTarget& target,
                           std::string_view operation, const Result<ShellIconOperationResult>& outcome) {
  std::string line;
  try {
    line = shell_icon_log_line(platform::rfc3339_local_now(), target, operation, outcome) + "\n";
  } catch (const std::exception&) {
    g_log.warn("序列化虚拟磁盘操作记录失败");
    return;
  }
  if (auto made = platform::make_dirs(log_path.parent_path()); !made) {
    g_log.warn("创建操作记录目录失败: {}", made.error());
    return;
  }
  if (auto written = platform::append_to_file(log_path, line); !written) {
    g_log.warn("写入操作记录失败: {}", written.error());
  }
}

}  // namespace marsolin::registry
