#include "logger/cleanup_log.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "core/log.h"
#include "core/strfmt.h"
#include "core/tasks.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/explorer.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "runtime/portable_files.h"

namespace marsolin::logger {
namespace {

const diag::Logger g_log("varnwick_lib::logger");
namespace fs = std::filesystem;
using runtime::path_text;

// How a path stands in a diagnostic line: quoted, backslashes doubled.
std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (char c : path_text(path)) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

struct HistoryFile {
  fs::path path;
  std::wstring name;
  std::uint64_t created = 0;
};

// The history files directly in the folder, in listing order; none when it
// cannot be listed (the error text then goes to `failure`).
std::vector<HistoryFile> list_history_files(const fs::path& folder, std::string* failure) {
  std::vector<HistoryFile> out;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (e.is_file() && is_history_name(platform::to_utf8(e.name))) {
      out.push_back({e.fs_path(), std::wstring(e.name), e.creation_time});
    }
    return platform::WalkStep::skip;
  };
  // Entries the listing fails to return are passed over.
  v.failure = [](const platform::WalkFailure& f) {
    return f.kind == platform::WalkFailureKind::read ? platform::WalkStep::skip : platform::WalkStep::stop;
  };
  platform::WalkOptions options;
  options.max_depth = 1;
  options.skip_system_volume_information = false;
  auto walked = platform::walk(folder, v, options);
  if (walked.end == platform::WalkEnd::failed && failure) {
    *failure = walked.failure ? walked.failure->text : std::string("?");
  }
  return out;
}

}  // namespace

Result<fs::path> write_history_file(const fs::path& logs_dir, std::vector<CleanupLogEntry> entries,
                                    std::uint32_t keep) {
  if (entries.empty()) return err("没有清理记录");
  CleanupSession session;
  session.summary.session_start = platform::format_datetime(platform::local_now());
  for (auto& e : entries) session.add(std::move(e));
  session.summary.session_end = platform::format_datetime(platform::local_now());
  std::string stem = "cleanup_" + platform::format_file_stamp(platform::local_now());

  std::string text;
  try {
    text = session_text(session);
  } catch (const std::exception& e) {
    return err(std::string("序列化失败: ") + e.what());
  }
  // A second recording within the same second gets a name of its own: a
  // history file is never overwritten.
  fs::path path;
  for (int attempt = 0;; ++attempt) {
    std::string name = attempt == 0 ? stem + ".json" : strfmt("{}_{}.json", stem, attempt);
    path = logs_dir / platform::to_wide(name);
    bool taken = false;
    auto written = platform::write_new_file(path, text, &taken);
    if (written) break;
    if (!taken || attempt >= 999) return err("写入失败: " + written.error());
  }
  g_log.info("清理日志已保存: {}", quoted(path));
  tasks::spawn([folder = logs_dir, keep] { rotate_logs(folder, keep); });
  return path;
}

void rotate_logs(const fs::path& logs_dir, std::uint64_t keep) {
  g_log.debug("开始日志轮转检查，目录: {}", quoted(logs_dir));
  keep = std::clamp<std::uint64_t>(keep, 1, 100);
  std::string failure;
  auto files = list_history_files(logs_dir, &failure);
  if (!failure.empty()) {
    g_log.warn("日志轮转失败: 读取日志目录失败: {}", failure);
    return;
  }
  g_log.debug("当前日志文件数量: {}", files.size());
  if (files.size() <= keep) return;
  std::stable_sort(files.begin(), files.end(),
                   [](const HistoryFile& a, const HistoryFile& b) { return a.created < b.created; });
  std::size_t excess = files.size() - keep;
  g_log.info("日志轮转: 需要删除 {} 个旧文件", excess);
  for (std::size_t i = 0; i < excess; ++i) {
    if (auto deleted = platform::delete_file(files[i].path); deleted) {
      g_log.info("已删除旧日志: {}", quoted(files[i].path));
    } else {
      g_log.warn("删除旧日志失败: {}, 错误: {}", quoted(files[i].path), deleted.error());
    }
  }
}

Result<std::string> record_cleanup_action(const fs::path& data_dir, std::span<const CleanupLogEntryInput> inputs,
                                          std::optional<std::uint64_t> max_log_files) {
  g_log.info("记录清理操作，共 {} 条记录", inputs.size());
  if (inputs.empty()) return std::string("没有需要记录的清理操作");
  fs::path logs_dir = data_dir / L"logs";
  if (auto made = platform::make_dirs(logs_dir); !made) {
    g_log.error("创建日志目录失败: {}, 错误: {}", quoted(logs_dir), made.error());
  }
  std::vector<CleanupLogEntry> entries;
  entries.reserve(inputs.size());
  for (const auto& in : inputs) {
    entries.push_back({platform::format_datetime_ms(platform::local_now()), in.category, in.path, in.size,
                       in.success ? "Success" : "Failed", in.error_message});
  }
  auto written = write_history_file(logs_dir, std::move(entries), files_to_keep(max_log_files));
  if (!written) {
    g_log.warn("保存清理日志失败: {}", written.error());
    return std::move(written).take_error();
  }
  g_log.info("清理日志已保存: {}", quoted(*written));
  return "日志已保存: " + path_text(*written);
}

std::vector<CleanupHistoryItem> get_cleanup_history(const fs::path& data_dir) {
  g_log.info("获取清理历史记录");
  fs::path logs_dir = data_dir / L"logs";
  if (!platform::path_exists(logs_dir)) return {};
  std::vector<CleanupHistoryItem> items;
  for (const auto& file : list_history_files(logs_dir, nullptr)) {
    auto text = platform::read_file(file.path);
    if (!text) continue;
    auto session = parse_session(*text);
    if (!session) continue;
    items.push_back({platform::to_utf8(file.name), std::move(session->summary)});
  }
  std::stable_sort(items.begin(), items.end(), [](const CleanupHistoryItem& a, const CleanupHistoryItem& b) {
    return a.summary.session_start > b.summary.session_start;
  });
  return items;
}

Result<void> open_logs_folder(const fs::path& data_dir, platform::SystemFacts& facts) {
  g_log.info("打开日志文件夹");
  fs::path logs_dir = data_dir / L"logs";
  if (!platform::path_exists(logs_dir)) {
    if (auto made = platform::make_dirs(logs_dir); !made) return err("创建日志目录失败: " + made.error());
  }
  auto started = platform::start_explorer({logs_dir.native()}, facts);
  if (!started) return err("打开文件夹失败: " + started.error());
  return ok();
}

}  // namespace marsolin::logger
