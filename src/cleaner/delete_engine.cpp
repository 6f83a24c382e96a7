#include "cleaner/delete_engine.h"

#include <windows.h>

#include "cleaner/enhanced_delete.h"
#include "cleaner/measure.h"
#include "cleaner/path_guard.h"
#include "cleaner/path_judge.h"
#include "cleaner/safety_constants.h"
#include "core/log.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/walk.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::cleaner::delete_engine");

enum class Outcome { deleted, reboot_pending, failed };

struct PathOutcome {
  Outcome outcome = Outcome::failed;
  std::string reason;
};

PathOutcome delete_one(const CleanerServices& services, const Judgement& j, const std::string& given, DWORD attrs,
                       bool cleanable) {
  auto failure = platform::remove_tree(j.lexical.win32, removal_within(j, services));
  if (!failure) return {Outcome::deleted, {}};
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    if (failure->code == ERROR_ACCESS_DENIED) {
      return {Outcome::failed, "权限不足: " + failure->text + "（系统托管的目录请改用系统磁盘清理）"};
    }
    if (failure->code == ERROR_SHARING_VIOLATION) return {Outcome::failed, "目录内有文件被占用: " + failure->text};
    return {Outcome::failed, "删除目录失败: " + failure->text};
  }
  const std::string& text = failure->text;
  if (failure->code == ERROR_ACCESS_DENIED) return {Outcome::failed, "权限不足: " + text};
  if (failure->code == ERROR_SHARING_VIOLATION && cleanable) {
    if (!services.boot_delete_allowed(j.lexical.win32)) return {Outcome::failed, k_in_use_kept + text};
    auto marked = mark_delete_on_reboot(j.lexical.win32);
    if (marked) {
      g_log.info("文件已标记为重启删除: {}", given);
      return {Outcome::reboot_pending, {}};
    }
    g_log.warn("标记重启删除失败: {} - {}", given, marked.error());
    return {Outcome::failed, "文件被系统占用: " + text};
  }
  return {Outcome::failed, "删除失败: " + text};
}

// The guards in order, on one form of the path; the first that refuses
// names the log line.
const char* refusal(std::string_view lowered) {
  if (is_protected_prefix(lowered)) return "安全拦截: 尝试删除受保护路径 {}";
  if (is_critical_name(lowered)) return "安全拦截: 尝试删除系统关键文件 {}";
  if (is_windows_system_file(lowered)) return "安全拦截: 尝试删除Windows目录下的系统文件 {}";
  if (is_drive_root_text(lowered)) return "安全拦截: 尝试删除驱动器根目录 {}";
  if (ends_with_user_folder(lowered)) return "安全拦截: 尝试删除用户关键目录 {}";
  return nullptr;
}

}  // namespace

void to_json(Json& j, const FailedFile& f) { j = Json{{"path", f.path}, {"reason", f.reason}}; }

void to_json(Json& j, const DeleteResult& r) {
  j = Json{{"success_count", r.success_count},
           {"failed_count", r.failed_count},
           {"reboot_pending_count", r.reboot_pending_count},
           {"freed_size", r.freed_size},
           {"reboot_pending_size", r.reboot_pending_size},
           {"needs_reboot", r.needs_reboot},
           {"failed_files", r.failed_files}};
}

DeleteResult delete_paths_guarded(const CleanerServices& services, const std::vector<std::string>& paths) {
  g_log.info("开始删除 {} 个路径", paths.size());
  DeleteResult result;
  const ProtectedPlaces places = read_protected_places(services);
  for (const auto& given : paths) {
    auto failed = [&](std::string reason) {
      g_log.warn("删除失败: {}", given);
      result.failed_files.push_back({given, std::move(reason)});
      ++result.failed_count;
    };
    CanonicalPath p = canonical_path(given);
    if (!p.usable()) {
      g_log.error("安全拦截: 拒绝删除非完整路径或驱动器根目录 {}", given);
      failed(k_refused_protected);
      continue;
    }
    // A spelling that names something else is refused before the disk is asked.
    if (auto why = spelling_problem(given, JudgeOperation::remove, places.own_names)) {
      g_log.error("安全拦截: {} {}", *why, given);
      failed(k_refused_protected);
      continue;
    }
    auto read = platform::attributes_as_given(p.win32);
    if (!read) {
      failed("文件不存在");
      continue;
    }
    DWORD attrs = *read;
    Judgement j = judge_path(given, JudgeOperation::remove, places);
    if (!j.passed()) {
      failed(k_refused_protected);
      continue;
    }
    const char* line = refusal(j.lexical.lowered);
    if (!line) line = refusal(j.resolved_lowered);
    if (line) {
      g_log.error(line, j.lexical.lowered);
      failed(k_refused_protected);
      continue;
    }
    // Measured only once judged: a refused path may be a whole profile.
    std::uint64_t size = measure_path(p.win32, UINT32_MAX).bytes;
    // Reboot marking is a favour to temporary data: both forms must be there.
    bool cleanable = is_in_cleanable_scope(j.lexical.lowered) && is_in_cleanable_scope(j.resolved_lowered);
    if (!cleanable) g_log.warn("路径不在允许删除范围内: {}", given);
    auto outcome = delete_one(services, j, given, attrs, cleanable);
    switch (outcome.outcome) {
      case Outcome::deleted:
        g_log.debug("成功删除: {}", given);
        ++result.success_count;
        result.freed_size += size;
        break;
      case Outcome::reboot_pending:
        g_log.debug("已标记重启删除: {}", given);
        ++result.reboot_pending_count;
        result.reboot_pending_size += size;
        result.needs_reboot = true;
        break;
      case Outcome::failed: failed(std::move(outcome.reason)); break;
    }
  }
  g_log.info("删除完成: 成功 {} 个, 失败 {} 个, 待重启 {} 个, 释放空间 {} 字节", result.success_count,
             result.failed_count, result.reboot_pending_count, result.freed_size);
  return result;
}

}  // namespace marsolin::cleaner
