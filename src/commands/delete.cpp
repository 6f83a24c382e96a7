#include "commands/delete.h"

#include <functional>
#include <set>

#include "cleaner/cleaner_services.h"
#include "cleaner/path_judge.h"
#include "commands/delete_progress.h"
#include "core/log.h"
#include "core/tasks.h"
#include "platform/case_fold.h"
#include "cleaner/leftover_whitelist.h"
#include "commands/leftovers.h"
#include "platform/text.h"
#include "scanner/leftovers/leftover_scan.h"

namespace marsolin::commands {
namespace {

const diag::Logger g_log("varnwick_lib::commands::delete");

cleaner::PermanentDeleteEngine build_engine(ipc::AppHandle& app, bool allow_executables) {
  const auto& services = app.services().cleaner;
  auto dir = services.data_directory();
  cleaner::PermanentDeleteEngine engine;
  if (!dir) {
    engine = cleaner::make_permanent_delete_engine(services, {});
    engine.whitelist.clear();
    engine.whitelist_error = dir.error();
  } else {
    engine = cleaner::make_permanent_delete_engine(services, *dir / scanner::k_leftover_whitelist_file);
  }
  // Only what the leftover scan itself would list.
  auto listed = std::make_shared<const scanner::leftovers::ScanPlaces>(leftover_removal_roots(app));
  engine.scan_would_list = [listed](std::string_view given, std::string_view resolved) {
    return listed->would_list(given, resolved);
  };
  if (allow_executables) {
    // The leftover scan's own judgement of who owns a folder; reading the
    // programs writes no install history.
    auto services = leftover_scan_services(app);
    services.data_directory = {};
    std::shared_ptr<const scanner::leftovers::ConfidenceEngine> programs =
        scanner::leftovers::build_confidence_engine(services);
    engine.installed_owner = [programs](std::string_view given,
                                        std::string_view resolved) -> std::optional<std::string> {
      for (auto form : {given, resolved}) {
        if (form.empty()) continue;
        auto owner = scanner::leftovers::installed_program_owning(*programs, platform::to_wide(form));
        if (owner) return owner;
      }
      return std::nullopt;
    };
  }
  return engine;
}

// The deep-junk re-check, on the text and on where it really leads: both
// must be an item of the user's recycle bin, or both junk by the rules.
bool passes_deep_junk_recheck(cleaner::DeepJunkServices& junk, const cleaner::Judgement& j) {
  const std::string& lexical = j.lexical.canonical;
  if (junk.is_current_user_recycle_item(lexical) && junk.is_current_user_recycle_item(j.resolved)) return true;
  return junk.classify_deep_junk_path(lexical) != cleaner::k_no_deep_junk_rule &&
         junk.classify_deep_junk_path(j.resolved) != cleaner::k_no_deep_junk_rule;
}

Result<cleaner::EnhancedDeleteSummary> run_enhanced(ipc::AppHandle& app, const std::vector<std::string>& paths,
                                                    bool scan_results, const char* failure_prefix) {
  emit_delete_progress(app, DeleteProgress{"preparing", 0, paths.size(), 0, 0, 0, 0, 0});
  return tasks::run_blocking(failure_prefix, [&app, &paths, scan_results] {
    auto ctx = cleaner::new_enhanced_delete_context(app.services().cleaner);
    ctx->allow_take_ownership = scan_results;
    if (scan_results) ctx->operation = cleaner::JudgeOperation::remove_scan_result;
    JunkCleanReporter reporter(app, paths.size());
    return cleaner::enhanced_delete_paths(*ctx, paths, &reporter);
  });
}

}  // namespace

Result<cleaner::DeleteResult> delete_files(ipc::AppHandle& app, DeleteRequest request) {
  g_log.info("开始删除 {} 个文件", request.paths.size());
  const auto& services = app.services().cleaner;
  auto result =
      tasks::run_blocking("删除任务异常: ", [&] { return cleaner::delete_paths_guarded(services, request.paths); });
  if (result) {
    g_log.info("删除完成: 成功 {}, 失败 {}, 释放 {} 字节", result->success_count, result->failed_count,
               result->freed_size);
  }
  return result;
}

Result<cleaner::PermanentDeleteResult> delete_leftovers_permanent(ipc::AppHandle& app, std::vector<std::string> paths,
                                                                  std::optional<bool> allow_executables) {
  bool allow = allow_executables.value_or(false);
  g_log.info("永久删除: 开始深度清理 {} 个卸载残留文件夹（放行可执行文件: {}）", paths.size(), allow);
  auto result = tasks::run_blocking("永久删除任务失败: ", [&app, &paths, allow] {
    auto engine = build_engine(app, allow);
    return cleaner::permanent_delete_paths(engine, paths, allow);
  });
  if (result) {
    g_log.info("永久删除完成: 成功 {}, 失败 {}, 待审核 {}, 待重启 {}, 释放 {} 字节", result->success_count,
               result->failed_count, result->manual_review_count, result->reboot_pending_count, result->freed_size);
  }
  return result;
}

Result<cleaner::LeftoverSafety> check_leftover_safety(ipc::AppHandle& app, std::string path) {
  return tasks::run_blocking("安全检查失败: ", [&app, &path] {
    auto engine = build_engine(app, false);
    return cleaner::check_permanent_delete_safety(engine, path, false);
  });
}

// The quick junk re-check, on the text and on where it really leads: both an
// item of the user's recycle bin, or both a file the quick scan lists.
bool passes_quick_junk_recheck(cleaner::DeepJunkServices& junk, const std::function<bool(std::string_view)>& listed,
                               const cleaner::Judgement& j) {
  const std::string& lexical = j.lexical.canonical;
  if (junk.is_current_user_recycle_item(lexical) && junk.is_current_user_recycle_item(j.resolved)) return true;
  return listed(lexical) && listed(j.resolved);
}

Result<cleaner::EnhancedDeleteSummary> enhanced_delete_files(ipc::AppHandle& app, std::vector<std::string> paths) {
  g_log.info("增强删除: 开始删除 {} 个文件", paths.size());
  // The junk screen deletes what its scan listed, nothing else.
  auto screened = tasks::run_blocking("删除任务失败: ", [&app, &paths]() -> Result<void> {
    const auto& services = app.services().cleaner;
    auto& junk = services.deep_junk_scan();
    auto listed = junk.quick_junk_rule();
    const auto places = cleaner::read_protected_places(services);
    for (const auto& p : paths) {
      // What the judge refuses the engine refuses path by path, a scan's
      // desktop.ini among its junk included; out of the scan's reach is tampering.
      auto j = cleaner::judge_path(p, cleaner::JudgeOperation::remove, places);
      if (j.passed() && !passes_quick_junk_recheck(junk, listed, j)) {
        return err("垃圾清理安全校验失败，拒绝删除路径: " + p);
      }
    }
    return ok();
  });
  if (!screened) return std::move(screened).take_error();
  auto summary = run_enhanced(app, paths, false, "删除任务失败: ");
  if (summary) {
    g_log.info("增强删除完成: 成功 {}, 失败 {}, 待重启 {}, 释放 {} 字节", summary->success_count, summary->failed_count,
               summary->reboot_pending_count, summary->freed_physical_size);
  }
  return summary;
}

Result<cleaner::EnhancedDeleteSummary> delete_deep_junk_files(ipc::AppHandle& app, std::vector<std::string> paths,
                                                              std::optional<std::string> scan_id,
                                                              std::optional<std::vector<std::string>> category_names,
                                                              std::optional<std::vector<std::string>> excluded_paths) {
  const auto& services = app.services().cleaner;
  auto& junk = services.deep_junk_scan();
  std::optional<std::string> warning;
  if (category_names && !category_names->empty()) {
    auto session = junk.collect_deep_junk_session_files(scan_id.value_or(""), *category_names,
                                                        excluded_paths.value_or(std::vector<std::string>{}));
    if (session) {
      paths.insert(paths.end(), session->begin(), session->end());
    } else {
      g_log.warn("深度扫描会话失效，降级为清理当前页文件: {}", session.error());
      warning = session.error();
    }
  }
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (auto& p : paths) {
    if (seen.insert(platform::lower_full(p)).second) unique.push_back(std::move(p));
  }
  if (unique.empty()) {
    cleaner::EnhancedDeleteSummary empty;
    return empty;
  }
  const auto places = cleaner::read_protected_places(services);
  for (const auto& p : unique) {
    auto j = cleaner::judge_path(p, cleaner::JudgeOperation::remove_scan_result, places);
    if (!j.passed() || !passes_deep_junk_recheck(junk, j)) {
      return err("深度清理安全校验失败，拒绝删除路径: " + p);
    }
  }
  g_log.info("深度垃圾清理: 开始删除 {} 个文件", unique.size());
  auto summary = run_enhanced(app, unique, true, "深度垃圾删除任务失败: ");
  if (summary) {
    summary->warning = warning;
    g_log.info("深度垃圾清理完成: 成功 {}, 失败 {}, 待重启 {}, 释放 {} 字节", summary->success_count,
               summary->failed_count, summary->reboot_pending_count, summary->freed_physical_size);
  }
  return summary;
}

std::uint64_t get_physical_size(std::uint64_t logical_size) {
  // Only the cluster size is read; nothing is judged or deleted here.
  auto ctx = cleaner::new_enhanced_delete_context(cleaner::CleanerServices{});
  return cleaner::round_to_clusters(logical_size, ctx->default_cluster_size);
}

bool check_admin_for_path(std::string path) {
  std::string lowered = platform::lower_full(path);
  return lowered.starts_with("c:\\windows\\") || lowered.starts_with("c:\\program files") ||
         lowered.starts_with("c:\\programdata\\microsoft\\windows");
}

}  // namespace marsolin::commands
