#include "scanner/leftovers/removal.h"

#include <windows.h>

#include "cleaner/leftover_whitelist.h"
#include "cleaner/leftover_whitelist_store.h"
#include "cleaner/path_judge.h"
#include "core/log.h"
#include "core/strfmt.h"
#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/leftovers/folder_facts.h"
#include "scanner/leftovers/vocabulary.h"

namespace marsolin::scanner::leftovers {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::leftovers::removal");

constexpr const char* k_out_of_roots = "路径不在允许的目录内: ";
constexpr const char* k_out_of_scope = "路径不在可清理范围内";
constexpr const char* k_whitelisted = "路径受用户白名单保护: ";
constexpr const char* k_gone = "目录已不存在";
constexpr const char* k_not_recycled = "未能移入回收站: ";
constexpr std::uint32_t k_executable_limit = 5;

// What one request reads once: the whitelist, the roots (as given and where
// they lead) and the judge's places.
struct Request {
  std::vector<LeftoverWhitelistEntry> whitelist;
  ScanPlaces listed;
  cleaner::ProtectedPlaces places;
  cleaner::CleanerServices services;
};

Result<std::vector<LeftoverWhitelistEntry>> read_whitelist(const cleaner::CleanerServices& services) {
  auto dir = services.data_directory();
  if (!dir) return std::move(dir).take_error();
  return load_leftover_whitelist(*dir);
}

Request make_request(const cleaner::CleanerServices& services, std::vector<LeftoverWhitelistEntry> whitelist,
                     const RootsSource& roots) {
  return Request{std::move(whitelist), ScanPlaces(roots), cleaner::read_protected_places(services), services};
}

// The shell's file operation reads NUL as the end of a name and expands
// wildcards, so such a text could name more than the one path it seems.
bool names_more_than_one_path(std::string_view path) {
  return path.find('\0') != std::string_view::npos || path.find_first_of("*?") != std::string_view::npos;
}

// The path, or where it leads, is whitelisted or holds a whitelisted folder.
bool kept_by_whitelist(const Request& r, std::string_view given, const cleaner::Judgement& j) {
  if (r.whitelist.empty()) return false;
  if (is_path_whitelisted_on_disk(r.whitelist, given)) return true;
  for (std::string_view form : {given, std::string_view(j.lexical.canonical), std::string_view(j.resolved)}) {
    if (form.empty()) continue;
    if (is_path_whitelisted(r.whitelist, form)) return true;
    for (const auto& entry : r.whitelist) {
      if (platform::path_contains(form, entry.path)) return true;
    }
  }
  return false;
}

bool inside_roots(const Request& r, std::string_view given, const cleaner::Judgement& j) {
  return r.listed.would_list(given, j.resolved);
}

void fail(LeftoverDeleteResult& out, const std::string& path, std::string why) {
  g_log.warn("残留删除失败: {}: {}", path, why);
  out.failed_paths.push_back(path);
  out.errors.push_back(std::move(why));
}

void delete_one(const Request& r, const std::string& path, LeftoverDeleteResult& out) {
  if (names_more_than_one_path(path)) return fail(out, path, k_out_of_roots + path);
  cleaner::Judgement j = cleaner::judge_path(path, cleaner::JudgeOperation::remove_scan_result, r.places);
  if (kept_by_whitelist(r, path, j)) return fail(out, path, k_whitelisted + path);
  if (!inside_roots(r, path, j) || !j.passed()) return fail(out, path, k_out_of_roots + path);

  const std::wstring& target = j.lexical.win32;
  auto facts = platform::stat_entry_as_given(target);
  if (!facts) return fail(out, path, "无法读取 " + path + ": " + platform::last_error_text());
  // The removal stops at anything that no longer lies where the judge found the path.
  const platform::RemovalOptions removal = cleaner::removal_within(j, r.services);
  const bool is_link = platform::is_link_path(target);
  const bool is_folder = (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (is_folder || is_link) {
    if (auto refused = executable_refusal(target)) {
      out.skipped_executables.push_back(path);
      return fail(out, path, *refused);
    }
    // A link goes as a link: what it points at stays, so nothing is freed.
    std::uint64_t size = is_link ? 0 : leftover_folder_size(target);
    if (auto failed = platform::remove_tree(target, removal)) {
      return fail(out, path, "删除失败 " + path + ": " + failed->text);
    }
    g_log.info("已删除残留: {} ({} 字节)", path, size);
    ++out.deleted_count;
    out.deleted_size += size;
    return;
  }
  if (auto failed = platform::remove_tree(target, removal))
    return fail(out, path, "删除失败 " + path + ": " + failed->text);
  g_log.info("已删除残留文件: {} ({} 字节)", path, facts->size);
  ++out.deleted_count;
  out.deleted_size += facts->size;
}

std::string not_recycled_text(const std::string& path, const platform::RecycleOutcome& outcome) {
  switch (outcome.verdict) {
    case platform::RecycleVerdict::bin_cannot_take:
      return k_not_recycled + path + "（回收站放不下它，或这个盘没有回收站）";
    case platform::RecycleVerdict::deleted_for_good: return "回收站未接收，系统已将其永久删除: " + path;
    case platform::RecycleVerdict::not_where_judged:
      return k_not_recycled + path + "（它已不在检查时的位置，可能被换成了链接）";
    default: return k_not_recycled + path + "（可能有文件正被占用）";
  }
}

LeftoverDeleteResult refuse_all(const std::vector<std::string>& paths, const std::string& error) {
  g_log.error("无法读取用户白名单，拒绝全部 {} 个路径: {}", paths.size(), error);
  LeftoverDeleteResult out;
  out.failed_paths = paths;
  out.errors = whitelist_refusal_messages(paths, error);
  return out;
}

}  // namespace

ScanPlaces::ScanPlaces(const RootsSource& roots) : roots_(roots ? roots() : leftover_cleanup_roots()) {
  for (const auto& root : roots_) {
    auto resolved = platform::final_path(std::filesystem::path(platform::to_wide(root)));
    resolved_roots_.push_back(resolved ? platform::to_utf8(platform::display_form(*resolved)) : root);
  }
}

// Both forms, so a link among the path's parents cannot carry a removal out of the roots.
bool ScanPlaces::would_list(std::string_view given, std::string_view resolved) const {
  bool is_file = is_regular_file_entry(given);
  return within_cleanup_roots(given, roots_, is_file) && within_cleanup_roots(resolved, resolved_roots_, is_file);
}

std::vector<std::string> whitelist_refusal_messages(const std::vector<std::string>& paths, const std::string& error) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back("无法读取用户白名单，已拒绝删除 " + p + ": " + error);
  return out;
}

std::optional<std::string> executable_refusal(const std::filesystem::path& folder) {
  auto start = platform::folder_behind(folder);
  if (!start) return std::nullopt;
  std::uint32_t count = 0;
  std::string example;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (!e.is_file()) return platform::WalkStep::enter;
    std::string name = e.utf8_name();
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return platform::WalkStep::enter;
    std::string ext = platform::lower_full(std::string_view(name).substr(dot + 1));
    if (ext != "exe" && ext != "dll" && ext != "sys") return platform::WalkStep::enter;
    if (count++ == 0) example = name;
    return count >= k_executable_limit ? platform::WalkStep::stop : platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.max_depth = 3;
  platform::walk(*start, v, options);
  if (count == 0) return std::nullopt;
  if (count == 1) return "文件夹包含可执行文件 (如 " + example + ")，已跳过，请使用深度清理手动确认";
  return strfmt("文件夹包含 {} 个可执行文件 (如 {})，已跳过，请使用深度清理手动确认", count, example);
}

LeftoverDeleteResult delete_leftover_paths(const cleaner::CleanerServices& services,
                                           const std::vector<std::string>& paths, const RootsSource& roots) {
  g_log.info("开始永久删除 {} 个残留路径", paths.size());
  auto whitelist = read_whitelist(services);
  if (!whitelist) return refuse_all(paths, whitelist.error());
  const Request r = make_request(services, std::move(*whitelist), roots);
  LeftoverDeleteResult out;
  for (const auto& path : paths) delete_one(r, path, out);
  g_log.info("永久删除完成: 成功 {} 个, 失败 {} 个, 释放 {} 字节", out.deleted_count, out.failed_paths.size(),
             out.deleted_size);
  return out;
}

LeftoverDeleteResult recycle_leftover_paths(const cleaner::CleanerServices& services,
                                            const std::vector<std::string>& paths, platform::Recycler& recycler,
                                            const RootsSource& roots) {
  g_log.info("开始将 {} 个残留路径移入回收站", paths.size());
  // The whitelist holds here too: a kept folder never reaches the bin.
  auto whitelist = read_whitelist(services);
  if (!whitelist) return refuse_all(paths, whitelist.error());
  const Request r = make_request(services, std::move(*whitelist), roots);
  LeftoverDeleteResult out;
  for (const auto& path : paths) {
    if (names_more_than_one_path(path)) {
      fail(out, path, k_out_of_scope);
      continue;
    }
    cleaner::Judgement j = cleaner::judge_path(path, cleaner::JudgeOperation::remove_scan_result, r.places);
    if (kept_by_whitelist(r, path, j)) {
      fail(out, path, k_whitelisted + path);
      continue;
    }
    const std::wstring& target = j.lexical.win32;
    if (j.lexical.usable() && !platform::final_path(target)) {
      // Read following links: a link that leads nowhere is gone too.
      fail(out, path, k_gone);
      continue;
    }
    if (!inside_roots(r, path, j) || !j.passed()) {
      fail(out, path, k_out_of_scope);
      continue;
    }
    if (platform::is_link_path(target)) {
      // The shell may resolve a link and recycle what it points at (Wine
      // moves the target into the trash), and a recycle never deletes for
      // good: the link stays, named.
      fail(out, path, k_not_recycled + path + "（这是一个链接，回收站可能移走它指向的内容）");
      continue;
    }
    std::uint64_t size = leftover_folder_size(target);
    // The shell gets the item's checked place, never the name read again.
    auto outcome = platform::recycle_where_judged(recycler, target, cleaner::removal_within(j, r.services));
    if (outcome.recycled()) {
      g_log.info("已移入回收站: {} ({} 字节)", path, size);
      ++out.deleted_count;
      out.deleted_size += size;
      continue;
    }
    // What the bin does not take stays where it is: the user may still
    // choose the permanent delete, with its own warning.
    g_log.warn("回收站未接收 {} (代码 {})", path, outcome.code);
    fail(out, path, not_recycled_text(path, outcome));
  }
  g_log.info("移入回收站完成: 成功 {} 个, 失败 {} 个, 涉及 {} 字节", out.deleted_count, out.failed_paths.size(),
             out.deleted_size);
  return out;
}

}  // namespace marsolin::scanner::leftovers
