#include "cleaner/enhanced_delete.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "cleaner/measure.h"
#include "cleaner/path_guard.h"
#include "cleaner/recycle_bin_items.h"
#include "cleaner/safety_constants.h"
#include "core/log.h"
#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/long_path.h"
#include "platform/object_security.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::cleaner::enhanced_delete");

using Kind = DeleteFailureReason::Kind;

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::NotFound: return "NotFound";
    case Kind::PermissionDenied: return "PermissionDenied";
    case Kind::FileLocked: return "FileLocked";
    case Kind::SystemProtected: return "SystemProtected";
    case Kind::OutOfScope: return "OutOfScope";
    case Kind::MarkedForReboot: return "MarkedForReboot";
    case Kind::Other: return "Other";
  }
  return "Other";
}

struct AttemptError {
  DWORD code = 0;
  std::string text;
};

AttemptError last_error() {
  DWORD code = ::GetLastError();
  return {code, platform::os_error_text(code)};
}

// One delete attempt: a folder (or a link to one) with everything in it,
// never following a link inside; otherwise the file.
std::optional<AttemptError> remove_once(const Judgement& j, const EnhancedDeleteContext& ctx) {
  if (!platform::attributes_as_given(j.lexical.win32)) return last_error();
  if (auto failure = platform::remove_tree(j.lexical.win32, removal_within(j, ctx.services))) {
    return AttemptError{failure->code, failure->text};
  }
  return std::nullopt;
}

std::optional<std::string> drive_root_of(std::string_view canonical) {
  if (canonical.size() < 2 || canonical[1] != ':') return std::nullopt;
  char letter = canonical[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return std::string(1, letter) + ":\\";
}

std::uint32_t query_cluster_size(const std::string& root, std::uint32_t fallback) {
  DWORD sectors = 0, bytes = 0, free_clusters = 0, total = 0;
  if (!::GetDiskFreeSpaceW(platform::to_wide(root).c_str(), &sectors, &bytes, &free_clusters, &total)) return fallback;
  std::uint64_t size = static_cast<std::uint64_t>(sectors) * bytes;
  return size == 0 || size > UINT32_MAX ? fallback : static_cast<std::uint32_t>(size);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Taking ownership and granting full control to the Administrators group,
// with icacls from the system folder; no switch that recurses.
void take_ownership(const std::string& canonical, std::vector<std::string>& attempts) {
  auto tool = platform::system_tool(L"icacls.exe");
  auto run = [&](std::vector<std::wstring> args) -> Result<unsigned long> {
    if (!tool) return err(tool.error());
    return platform::run_and_wait(*tool, args);
  };
  auto [setowner, grant_args] = ownership_arguments(canonical);
  auto owner = run(std::move(setowner));
  if (!owner) attempts.push_back("执行 icacls 失败: " + owner.error());
  else if (*owner != 0) attempts.push_back(strfmt("获取所有权失败（退出码 {}）", *owner));
  auto grant = run(std::move(grant_args));
  if (!grant) attempts.push_back("执行 icacls 授权失败: " + grant.error());
  else if (*grant != 0) attempts.push_back(strfmt("授权失败（退出码 {}）", *grant));
}

// A folder directly in a profile is the user's own, whatever its name.
bool profile_top_folder(std::string_view lowered, const ProfileLayout& profiles, DWORD attrs) {
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) && is_profile_top_folder(lowered, profiles);
}

struct TreeEntry {
  std::uint32_t depth;
  bool folder;
  std::wstring path;
};

void count_result(EnhancedDeleteSummary& s, const FileDeleteResult& r) {
  if (r.success) {
    ++s.success_count;
    s.freed_logical_size += r.logical_size;
    s.freed_physical_size += r.physical_size;
  } else if (r.failure_reason && r.failure_reason->kind == Kind::MarkedForReboot) {
    ++s.reboot_pending_count;
    s.needs_reboot = true;
  } else {
    ++s.failed_count;
    s.skipped_size += r.physical_size;
  }
}

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string whole(double v) { return std::to_string(static_cast<std::uint64_t>(std::llround(v))); }

}  // namespace

void to_json(Json& j, const DeleteFailureReason& r) {
  if (r.kind == Kind::Other) {
    j = Json{{"Other", r.text}};
  } else {
    j = kind_name(r.kind);
  }
}

void to_json(Json& j, const FileDeleteResult& r) {
  j = Json{{"path", r.path},
           {"success", r.success},
           {"logical_size", r.logical_size},
           {"physical_size", r.physical_size},
           {"failure_reason", r.failure_reason ? Json(*r.failure_reason) : Json(nullptr)},
           {"marked_for_reboot", r.marked_for_reboot}};
}

void to_json(Json& j, const EnhancedDeleteSummary& s) {
  j = Json{{"success_count", s.success_count},
           {"failed_count", s.failed_count},
           {"reboot_pending_count", s.reboot_pending_count},
           {"freed_physical_size", s.freed_physical_size},
           {"freed_logical_size", s.freed_logical_size},
           {"skipped_size", s.skipped_size},
           {"file_results", s.file_results},
           {"needs_reboot", s.needs_reboot},
           {"summary_message", s.summary_message},
           {"warning", s.warning ? Json(*s.warning) : Json(nullptr)}};
}

std::unique_ptr<EnhancedDeleteContext> new_enhanced_delete_context(const CleanerServices& services) {
  auto ctx = std::make_unique<EnhancedDeleteContext>();
  ctx->default_cluster_size = query_cluster_size("C:\\", 4096);
  ctx->places = read_protected_places(services);
  ctx->services = services;
  ctx->empty_recycle_bin = [](const std::string& root) { return empty_recycle_bin_drive(root); };
  return ctx;
}

std::pair<std::vector<std::wstring>, std::vector<std::wstring>> ownership_arguments(const std::string& canonical) {
  std::wstring target = platform::to_wide(canonical);
  // "/L": a link that appeared since it was judged is changed itself, never where it leads.
  return {{target, L"/setowner", L"*S-1-5-32-544", L"/L", L"/C", L"/Q"},
          {target, L"/grant", L"*S-1-5-32-544:F", L"/L", L"/C", L"/Q"}};
}

std::uint64_t round_to_clusters(std::uint64_t size, std::uint32_t cluster) {
  if (size == 0 || cluster == 0) return 0;
  return (size + cluster - 1) / cluster * cluster;
}

std::uint32_t cluster_size_for_drive(EnhancedDeleteContext& ctx, const std::string& root) {
  {
    std::lock_guard lock(ctx.cluster_lock);
    auto it = ctx.cluster_cache.find(root);
    if (it != ctx.cluster_cache.end()) return it->second;
  }
  std::uint32_t size = query_cluster_size(root, ctx.default_cluster_size);
  std::lock_guard lock(ctx.cluster_lock);
  ctx.cluster_cache[root] = size;
  return size;
}

std::uint64_t logical_size_of(const std::wstring& win32) {
  auto cut = win32.find_last_of(L'\\');
  std::wstring name = cut == std::wstring::npos ? win32 : win32.substr(cut + 1);
  if (name.size() > 2 && name.starts_with(L"$R")) {
    std::wstring info = win32.substr(0, cut + 1) + L"$I" + name.substr(2);
    platform::unique_handle h(::CreateFileW(info.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    unsigned char head[16];
    DWORD got = 0;
    if (h && ::ReadFile(h.get(), head, sizeof head, &got, nullptr) && got == sizeof head) {
      std::uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = (v << 8) | head[8 + i];
      return v;
    }
  }
  return measure_path(win32, 1).bytes;
}

Result<void> empty_recycle_bin_drive(const std::optional<std::string>& root) {
  std::wstring wroot = root ? platform::to_wide(*root) : std::wstring();
  HRESULT hr = ::SHEmptyRecycleBinW(nullptr, root ? wroot.c_str() : nullptr,
                                    SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
  if (hr == S_OK || hr == static_cast<HRESULT>(0x80070057)) return ok();
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(hr));
  return err(std::string("清空回收站失败，HRESULT: 0x") + hex);
}

Result<void> mark_delete_on_reboot(const std::wstring& path) {
  if (!::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    return err(strfmt("标记重启删除失败，错误代码: {}", static_cast<unsigned long>(::GetLastError())));
  }
  return ok();
}

// SYSTEM acts on the marks by name at the next start, so they can only be
// paths. That is safe only because nothing on them can be changed by anyone
// but an administrator: the path and every folder above it are checked
// before the walk, and every entry the walk lists below it after.
RebootMarks mark_tree_on_reboot(const std::wstring& win32, const CleanerServices& services) {
  RebootMarks marks;
  auto attrs = platform::attributes_as_given(win32);
  if (!attrs) return marks;
  if (!services.boot_delete_allowed(win32)) {
    marks.refused = true;
    return marks;
  }
  std::vector<TreeEntry> entries{{0, (*attrs & FILE_ATTRIBUTE_DIRECTORY) != 0, win32}};
  if (platform::is_folder(win32)) {
    platform::WalkVisitor v;
    v.entry = [&entries](const platform::WalkEntry& e) {
      entries.push_back({e.depth, e.is_dir() || e.is_dir_link(), platform::long_path(e.path)});
      return platform::WalkStep::enter;
    };
    v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
    platform::WalkOptions o;
    o.skip_system_volume_information = false;
    platform::walk(win32, v, o);
  }
  auto writable = [&services](const std::wstring& path) {
    return services.non_admin_writable ? services.non_admin_writable(path) : platform::writable_by_non_admin(path);
  };
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (writable(entries[i].path)) {
      marks.refused = true;
      return marks;
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.folder && !b.folder;
  });
  for (const auto& e : entries) {
    if (mark_delete_on_reboot(e.path)) ++marks.marked;
    else ++marks.failed;
  }
  return marks;
}

// By path, on the chosen path alone: it changes no data, and the delete that
// follows opens the path where the judge found it or not at all.
Result<void> clear_protection_attributes(const std::wstring& path) {
  auto read = platform::attributes_as_given(path);
  if (!read) return err("无法获取文件属性");
  DWORD attrs = *read;
  DWORD cleared = attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (cleared == attrs) return ok();
  if (!::SetFileAttributesW(path.c_str(), cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared))
    return err("无法修改文件属性");
  return ok();
}

FileDeleteResult delete_path_with_fallbacks(EnhancedDeleteContext& ctx, const std::string& path) {
  FileDeleteResult r;
  r.path = path;
  CanonicalPath p = canonical_path(path);
  auto fail = [&r](DeleteFailureReason reason) {
    r.failure_reason = std::move(reason);
    return r;
  };
  if (!p.usable()) {
    g_log.error("安全拦截: 拒绝删除非完整路径或驱动器根目录 {}", path);
    return fail(DeleteFailureReason::of(Kind::SystemProtected));
  }
  // A spelling that names something else is refused before the disk is asked.
  if (auto why = spelling_problem(path, ctx.operation, ctx.places.own_names)) {
    g_log.error("安全拦截: {} {}", *why, path);
    return fail(DeleteFailureReason::of(Kind::SystemProtected));
  }
  r.logical_size = logical_size_of(p.win32);
  auto root = drive_root_of(p.canonical);
  r.physical_size =
      round_to_clusters(r.logical_size, root ? cluster_size_for_drive(ctx, *root) : ctx.default_cluster_size);

  auto read = platform::attributes_as_given(p.win32);
  if (!read) return fail(DeleteFailureReason::of(Kind::NotFound));
  DWORD attrs = *read;
  Judgement j = judge_path(path, ctx.operation, ctx.places);
  if (!j.passed()) return fail(DeleteFailureReason::of(Kind::SystemProtected));
  if (j.either([&](std::string_view l) { return profile_top_folder(l, ctx.places.profiles, attrs); })) {
    g_log.error("安全拦截: 拒绝删除用户目录 {}", p.canonical);
    return fail(DeleteFailureReason::of(Kind::SystemProtected));
  }
  if (j.either(is_protected_prefix)) {
    g_log.error("安全拦截: 尝试删除受保护路径 {}", p.lowered);
    return fail(DeleteFailureReason::of(Kind::SystemProtected));
  }
  if (j.either(is_critical_name)) {
    g_log.error("安全拦截: 尝试删除系统关键文件 {}", p.lowered);
    return fail(DeleteFailureReason::of(Kind::SystemProtected));
  }

  auto succeed = [&] {
    g_log.debug("成功删除: {}", path);
    r.success = true;
    r.failure_reason.reset();
    return r;
  };
  auto first = remove_once(j, ctx);
  if (!first) return succeed();
  std::vector<std::string> attempts{"直接删除失败: " + first->text};

  // What the path was before its attributes were cleared: a path that stays
  // gets them back, so a failed delete leaves it as it was.
  const auto attributes_before = platform::attributes_as_given(p.win32);
  bool attributes_cleared = false;
  if (auto cleared = clear_protection_attributes(p.win32); !cleared) {
    attempts.push_back(cleared.error());
  } else if (auto second = remove_once(j, ctx); !second) {
    return succeed();
  } else {
    attributes_cleared = true;
    attempts.push_back("移除属性后仍无法删除: " + second->text);
  }
  auto put_back_attributes = [&] {
    if (!attributes_cleared || !attributes_before) return;
    if (auto now = platform::attributes_as_given(p.win32); now && *now != *attributes_before) {
      ::SetFileAttributesW(p.win32.c_str(), *attributes_before);
    }
  };

  // Ownership and reboot marking are favours to temporary data: both forms
  // must lie where it is expected.
  bool escalation = is_escalation_area(j.lexical.canonical) && is_escalation_area(j.resolved);
  bool system_cache = is_allowed_system_cache(j.lexical.canonical) && is_allowed_system_cache(j.resolved);
  // A link is removed as itself; taking ownership of one could only reach what it points at.
  const bool link = platform::is_link_path(p.win32);
  if (escalation && !link && (system_cache || ctx.allow_take_ownership)) {
    g_log.debug("尝试获取所有权: {}", path);
    take_ownership(p.canonical, attempts);
    if (auto third = remove_once(j, ctx); !third) return succeed();
    else attempts.push_back("获取所有权后仍无法删除: " + third->text);
  }

  std::string failure = "删除失败: " + join(attempts, "；");
  g_log.warn("{}: {}", path, failure);
  if ((first->code == ERROR_SHARING_VIOLATION || first->code == ERROR_LOCK_VIOLATION) && ctx.allow_reboot_delete) {
    if (!escalation) {
      put_back_attributes();
      return fail(DeleteFailureReason::of(Kind::FileLocked));
    }
    // A folder whose file is in use: what is left of it is marked.
    auto marks = mark_tree_on_reboot(p.win32, ctx.services);
    if (marks.marked > 0 && marks.failed == 0) {
      g_log.info("文件已标记为重启删除: {}", path);
      r.marked_for_reboot = true;
      return fail(DeleteFailureReason::of(Kind::MarkedForReboot));
    }
    // Refused: it stays and reads as in use, so the user can try again once it is closed.
    if (!marks.refused) g_log.warn("标记重启删除失败: {} - {}", path, strfmt("{} 项未能标记", marks.failed));
    put_back_attributes();
    return fail(DeleteFailureReason::of(Kind::FileLocked));
  }
  put_back_attributes();
  if (first->code == ERROR_ACCESS_DENIED || failure.find("权限") != std::string::npos) {
    return fail(DeleteFailureReason::other("权限不足：" + failure));
  }
  return fail(DeleteFailureReason::other(failure));
}

EnhancedDeleteSummary enhanced_delete_paths(EnhancedDeleteContext& ctx, const std::vector<std::string>& paths,
                                            DeleteReporter* reporter) {
  EnhancedDeleteSummary s;
  std::uint64_t processed = 0;
  if (reporter) reporter->report_start(paths.size());
  g_log.info("增强删除引擎：开始删除 {} 个文件", paths.size());

  auto split = split_recycle_bin_paths(paths);
  if (split.bin_item_count > 0) {
    g_log.info("检测到 {} 个回收站条目，按盘符调用 Shell API 清空", split.bin_item_count);
    auto step = [&](FileDeleteResult r) {
      count_result(s, r);
      s.file_results.push_back(std::move(r));
    };
    for (const auto& item : split.without_drive) {
      FileDeleteResult r;
      r.path = item.given;
      r.logical_size = logical_size_of(item.path.win32);
      r.physical_size = round_to_clusters(r.logical_size, ctx.default_cluster_size);
      r.failure_reason = DeleteFailureReason::other("回收站路径缺少有效盘符");
      step(std::move(r));
      ++processed;
      if (reporter) reporter->report_step(processed, s);
    }
    for (auto& group : split.groups) {
      std::uint32_t cluster = cluster_size_for_drive(ctx, group.root);
      BinGroup allowed{group.root, {}};
      for (auto& item : group.items) {
        // Judged like any path, and only the user's own bin: a link on the
        // way makes the two forms differ and the item is refused.
        Judgement j = judge_path(item.given, ctx.operation, ctx.places);
        if (j.passed() && is_own_bin_item(item) && j.resolved_lowered == j.lexical.lowered) {
          allowed.items.push_back(std::move(item));
          continue;
        }
        g_log.error("安全拦截: 不是当前用户回收站中的项目 {}", item.given);
        FileDeleteResult r;
        r.path = item.given;
        r.logical_size = logical_size_of(item.path.win32);
        r.physical_size = round_to_clusters(r.logical_size, cluster);
        r.failure_reason = DeleteFailureReason::of(Kind::SystemProtected);
        step(std::move(r));
      }
      if (!allowed.items.empty()) {
        for (auto& r : delete_recycle_bin_group(allowed, cluster, ctx.empty_recycle_bin)) step(std::move(r));
      }
      processed += group.items.size();
      if (reporter) reporter->report_step(processed, s);
    }
  }
  for (const auto& path : split.ordinary) {
    auto r = delete_path_with_fallbacks(ctx, path);
    count_result(s, r);
    s.file_results.push_back(std::move(r));
    ++processed;
    if (reporter) reporter->report_step(processed, s);
  }
  build_freed_summary(s);
  g_log.info("增强删除完成: 成功 {}, 失败 {}, 待重启 {}, 释放 {} 字节", s.success_count, s.failed_count,
             s.reboot_pending_count, s.freed_physical_size);
  return s;
}

void build_freed_summary(EnhancedDeleteSummary& s) {
  std::vector<std::string> parts;
  if (s.freed_physical_size > 0) {
    double m = static_cast<double>(s.freed_physical_size) / 1024.0 / 1024.0;
    if (m >= 1024.0) parts.push_back("成功释放 " + one_decimal(m / 1024.0) + " GB");
    else if (m >= 1.0) parts.push_back("成功释放 " + one_decimal(m) + " MB");
    else parts.push_back("成功释放 " + whole(m * 1024.0) + " KB");
  }
  if (s.skipped_size > 0) {
    double m = static_cast<double>(s.skipped_size) / 1024.0 / 1024.0;
    if (m >= 1.0) parts.push_back(one_decimal(m) + " MB 跳过");
    else parts.push_back(whole(m * 1024.0) + " KB 跳过");
  }
  if (s.reboot_pending_count > 0) parts.push_back(strfmt("{} 个文件将在重启后删除", s.reboot_pending_count));
  s.summary_message = parts.empty() ? "没有文件被清理" : join(parts, "，");
}

}  // namespace marsolin::cleaner
