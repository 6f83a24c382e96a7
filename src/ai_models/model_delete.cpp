#include "ai_models/model_delete.h"

#include "ai_models/discovery.h"
#include "ai_models/model_rules.h"
#include "cleaner/measure.h"
#include "cleaner/path_judge.h"
#include "cleaner/safety_constants.h"
#include "core/log.h"
#include "core/trim.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::ai_models {
namespace {

const diag::Logger g_log("varnwick_lib::ai_models::delete");

constexpr const char* k_not_a_package = "当前目录不是可删除的 AI 模型包";
constexpr const char* k_not_a_model = "当前文件格式不在 AI 模型删除范围内";
constexpr const char* k_not_listed = "这个文件不是模型扫描会列出的模型，未删除";
constexpr const char* k_no_file = "模型文件不存在，或当前路径不是普通文件";

// Why the cleaner refuses to remove the folder: the judge, then the rules
// the enhanced delete applies to a model file on top of it.
std::optional<std::string> refusal_of(const std::string& path, const cleaner::CleanerServices& services,
                                      cleaner::Judgement& j) {
  auto places = cleaner::read_protected_places(services);
  j = cleaner::judge_path(path, cleaner::JudgeOperation::remove, places);
  if (!j.passed()) return j.refusal;
  if (j.either(cleaner::is_protected_prefix)) return "受保护的系统路径";
  if (j.either(cleaner::is_critical_name)) return "系统关键文件";
  return std::nullopt;
}

}  // namespace

cleaner::EnhancedDeleteSummary delete_model_package(const std::filesystem::path& folder,
                                                    const cleaner::CleanerServices& services) {
  const std::string text = platform::to_utf8(platform::display_form(folder.native()));
  // A link given as the package is removed as a link: it holds nothing.
  const bool link = platform::is_link_path(folder);
  const std::uint64_t size = link ? 0 : cleaner::measure_path(platform::long_path_of(folder), UINT32_MAX).bytes;

  cleaner::EnhancedDeleteSummary s;
  cleaner::FileDeleteResult r;
  r.path = text;
  r.logical_size = size;
  r.physical_size = size;
  cleaner::Judgement judged;
  std::optional<std::string> failure = refusal_of(text, services, judged);
  if (failure) {
    g_log.warn("拒绝删除模型包 {}: {}", text, *failure);
  } else if (auto removed = platform::remove_tree(folder, cleaner::removal_within(judged, services))) {
    failure = removed->text;
    g_log.warn("删除模型包失败 {}: {}", text, *failure);
  }
  if (failure) {
    s.failed_count = 1;
    s.skipped_size = size;
    r.failure_reason = cleaner::DeleteFailureReason::other(*failure);
  } else {
    g_log.info("已删除模型包: {}", text);
    s.success_count = 1;
    s.freed_physical_size = size;
    s.freed_logical_size = size;
    r.success = true;
  }
  s.file_results.push_back(std::move(r));
  cleaner::build_freed_summary(s);
  return s;
}

Result<cleaner::EnhancedDeleteSummary> delete_ai_model(const std::string& given,
                                                       const cleaner::CleanerServices& services,
                                                       const AiModelServices& models) {
  std::string_view trimmed = trim_space(given);
  // Windows cuts a text at NUL and would act on a shorter path than checked.
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return err(k_no_file);
  const std::filesystem::path path(platform::to_wide(trimmed));

  if (platform::folder_behind(path)) {
    if (!is_model_package(path)) return err(k_not_a_package);
    return delete_model_package(path, services);
  }
  if (!platform::regular_file_size(path)) return err(k_no_file);
  if (!classify_model_file(path)) return err(k_not_a_model);
  if (!model_scan_could_list(path, models)) return err(k_not_listed);

  auto ctx = cleaner::new_enhanced_delete_context(services);
  // A model in use fails now rather than waiting for the next start.
  ctx->allow_reboot_delete = false;
  auto summary = cleaner::enhanced_delete_paths(*ctx, {platform::to_utf8(platform::display_form(path.native()))});
  cleaner::build_freed_summary(summary);
  return summary;
}

}  // namespace marsolin::ai_models
