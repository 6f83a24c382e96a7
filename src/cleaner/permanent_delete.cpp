#include "cleaner/permanent_delete.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "cleaner/delete_engine.h"
#include "cleaner/enhanced_delete.h"
#include "cleaner/path_judge.h"
#include "cleaner/measure.h"
#include "cleaner/path_guard.h"
#include "core/log.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/walk.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::cleaner::permanent_delete");

struct Counters {
  std::atomic<std::uint64_t> success{0}, failed{0}, manual{0}, reboot{0}, bytes{0};
};

PermanentDeleteDetail delete_one(const PermanentDeleteEngine& engine, const std::string& path, bool allow,
                                 Counters& c) {
  PermanentDeleteDetail d;
  d.path = path;
  d.safety_check = check_permanent_delete_safety(engine, path, allow);
  if (d.safety_check.kind != LeftoverSafety::Kind::Safe) {
    d.failure_reason = describe_leftover_safety(d.safety_check);
    if (d.safety_check.kind == LeftoverSafety::Kind::ContainsExecutables) {
      d.needs_manual_review = true;
      ++c.manual;
    } else {
      ++c.failed;
    }
    return d;
  }
  CanonicalPath p = canonical_path(path);
  auto attrs = platform::attributes_as_given(p.win32);
  bool plain_file = platform::is_plain_file(p.win32);
  // A link counts nothing: the walk never enters it.
  auto measured = measure_path(p.win32, 20);
  std::uint32_t files = measured.files;
  std::uint64_t bytes = measured.bytes;

  // The removal stops at anything that no longer lies where the judge found the path.
  Judgement judged = judge_path(path, JudgeOperation::remove_scan_result, engine.places);
  platform::RemovalOptions removal = removal_within(judged, engine.services);
  std::optional<std::string> error;
  unsigned long code = 0;
  if (!attrs) {
    code = ::GetLastError();
    error = platform::os_error_text(code);
  } else if (auto failure = platform::remove_tree(p.win32, removal)) {
    if (failure->code == ERROR_ACCESS_DENIED && !plain_file) {
      g_log.debug("权限不足，尝试移除保护属性后重试: {}", path);
      // Through the same held walk: nothing outside the judged root is changed.
      (void)platform::clear_tree_protection(p.win32, removal);
      failure = platform::remove_tree(p.win32, removal);
    }
    if (failure) {
      code = failure->code;
      error = failure->text;
    }
  }

  if (!error) {
    g_log.info("成功永久删除: {} ({} 文件, {} 字节)", path, files, bytes);
    ++c.success;
    c.bytes += bytes;
    d.success = true;
    d.deleted_files = files;
    d.freed_size = bytes;
    return d;
  }
  g_log.warn("直接删除失败: {} - {}", path, *error);
  auto marks = mark_tree_on_reboot(p.win32, engine.services);
  if (marks.marked > 0) {
    ++c.reboot;
    d.failure_reason = "已标记为重启后删除";
    d.marked_for_reboot = true;
  } else if (marks.refused && (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)) {
    ++c.failed;
    d.failure_reason = k_in_use_kept + *error;
  } else {
    ++c.failed;
    d.failure_reason = "删除失败: " + *error;
  }
  return d;
}

}  // namespace

void to_json(Json& j, const PermanentDeleteDetail& d) {
  j = Json{{"path", d.path},
           {"success", d.success},
           {"deleted_files", d.deleted_files},
           {"freed_size", d.freed_size},
           {"failure_reason", d.failure_reason ? Json(*d.failure_reason) : Json(nullptr)},
           {"marked_for_reboot", d.marked_for_reboot},
           {"needs_manual_review", d.needs_manual_review},
           {"safety_check", d.safety_check}};
}

void to_json(Json& j, const PermanentDeleteResult& r) {
  j = Json{{"success_count", r.success_count},
           {"failed_count", r.failed_count},
           {"manual_review_count", r.manual_review_count},
           {"reboot_pending_count", r.reboot_pending_count},
           {"freed_size", r.freed_size},
           {"details", r.details},
           {"duration_ms", r.duration_ms}};
}

PermanentDeleteResult permanent_delete_paths(const PermanentDeleteEngine& engine, const std::vector<std::string>& paths,
                                             bool allow_executables) {
  auto start = std::chrono::steady_clock::now();
  Counters c;
  PermanentDeleteResult result;
  result.details.resize(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      result.details[i] = delete_one(engine, paths[i], allow_executables, c);
    }
  };
  unsigned threads =
      std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), static_cast<unsigned>(paths.size())));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  result.success_count = c.success;
  result.failed_count = c.failed;
  result.manual_review_count = c.manual;
  result.reboot_pending_count = c.reboot;
  result.freed_size = c.bytes;
  result.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  g_log.info("永久删除完成: 成功 {}, 失败 {}, 待审核 {}, 待重启 {}, 释放 {} 字节, 耗时 {}ms", result.success_count,
             result.failed_count, result.manual_review_count, result.reboot_pending_count, result.freed_size,
             result.duration_ms);
  return result;
}

}  // namespace marsolin::cleaner
