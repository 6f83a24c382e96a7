#include "scanner/ai_tool_cleaner/caches.h"

#include <windows.h>

#include <algorithm>

#include "cleaner/measure.h"
#include "cleaner/path_judge.h"
#include "core/log.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::scanner::ai_tools {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::ai_tool_cleaner::core");

std::filesystem::path as_path(std::string_view text) { return std::filesystem::path(platform::to_wide(text)); }

// A cache folder's files, links neither counted nor entered; what cannot be
// read is left out.
void measure_cache(const std::wstring& folder, const std::wstring& name, std::vector<AiToolCacheEntry>& entries) {
  auto measured = cleaner::measure_path(platform::long_path_of(std::filesystem::path(folder)), UINT32_MAX);
  if (measured.files == 0) return;
  entries.push_back({platform::to_utf8(name), platform::to_utf8(folder), measured.bytes, measured.files});
}

}  // namespace

void to_json(Json& j, const AiToolCacheEntry& e) {
  j = Json{{"name", e.name}, {"path", e.path}, {"size", e.size}, {"fileCount", e.file_count}};
}
void to_json(Json& j, const AiToolGroup& g) {
  j = Json{{"toolId", g.tool_id},
           {"toolName", g.tool_name},
           {"totalSize", g.total_size},
           {"fileCount", g.file_count},
           {"entries", g.entries}};
}
void to_json(Json& j, const AiToolScanResult& r) {
  j = Json{{"groups", r.groups}, {"totalSize", r.total_size}, {"totalFiles", r.total_files}};
}
void to_json(Json& j, const AiCacheFile& f) { j = Json{{"path", f.path}, {"size", f.size}}; }
void to_json(Json& j, const AiCacheFileList& l) { j = Json{{"files", l.files}, {"truncated", l.truncated}}; }
void to_json(Json& j, const AiToolDeleteFailure& f) { j = Json{{"path", f.path}, {"reason", f.reason}}; }
void to_json(Json& j, const AiToolDeleteResult& r) { j = Json{{"deleted", r.deleted}, {"failed", r.failed}}; }

void collect_cache_dirs(const std::filesystem::path& folder, std::size_t depth,
                        const std::vector<std::string>& extra_cache_names, std::vector<AiToolCacheEntry>& entries) {
  if (depth >= k_max_cache_scan_depth) return;
  // The listing is taken whole first: a cache folder is measured by a walk
  // of its own, and a sub-folder walked at once, depth first.
  std::vector<std::pair<std::wstring, std::wstring>> folders;
  auto listed = platform::list_folder(folder, [&](const platform::WalkEntry& e) {
    if (e.is_dir()) folders.emplace_back(std::wstring(e.path), std::wstring(e.name));
    return platform::WalkStep::enter;
  });
  if (listed.end == platform::WalkEnd::failed && listed.failure) {
    g_log.debug("跳过 {}：{}", platform::to_utf8(folder.native()), listed.failure->text);
  }
  const AiToolDefinition row{{}, {}, {}, extra_cache_names};
  for (const auto& [path, name] : folders) {
    std::string utf8_name = platform::to_utf8(name);
    if (is_skipped_dir_name(utf8_name)) continue;
    if (is_cache_dir_name(utf8_name, row)) {
      measure_cache(path, name, entries);
    } else {
      collect_cache_dirs(std::filesystem::path(path), depth + 1, extra_cache_names, entries);
    }
  }
}

AiToolScanResult scan_all_tool_caches(const ProfileRoots& roots) {
  AiToolScanResult out;
  for (const auto& tool : ai_tool_definitions(roots)) {
    std::vector<AiToolCacheEntry> entries;
    for (const auto& root : tool.roots) {
      auto path = as_path(root);
      // A root that is a link to a folder is walked; its own entries keep
      // the root's spelling.
      if (!platform::folder_behind(path)) continue;
      collect_cache_dirs(path, 0, tool.extra_cache_names, entries);
    }
    if (entries.empty()) continue;
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
    AiToolGroup g;
    g.tool_id = tool.id;
    g.tool_name = tool.display_name;
    for (const auto& e : entries) {
      g.total_size += e.size;
      g.file_count += e.file_count;
    }
    g.entries = std::move(entries);
    out.groups.push_back(std::move(g));
  }
  std::stable_sort(out.groups.begin(), out.groups.end(),
                   [](const auto& a, const auto& b) { return a.total_size > b.total_size; });
  for (const auto& g : out.groups) {
    out.total_size += g.total_size;
    out.total_files += g.file_count;
  }
  return out;
}

AiCacheFileList list_cache_files(const std::filesystem::path& path, std::size_t limit) {
  AiCacheFileList out;
  if (auto facts = platform::entry_facts(path); facts && !facts->is_link() && !facts->is_folder()) {
    if (auto stat = platform::stat_entry(path); stat && limit > 0) {
      out.files.push_back({platform::to_utf8(path.native()), stat->size});
    }
    return out;
  }
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (!e.is_file()) return platform::WalkStep::enter;
    if (out.files.size() >= limit) {
      out.truncated = true;
      return platform::WalkStep::stop;
    }
    out.files.push_back({e.utf8_path(), e.size});
    return platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  platform::walk(path, v, options);
  return out;
}

AiToolDeleteResult delete_cache_dirs(const ProfileRoots& roots, const std::vector<std::string>& paths,
                                     const cleaner::CleanerServices& services) {
  AiToolDeleteResult out;
  if (paths.empty()) return out;
  const auto places = cleaner::read_protected_places(services);
  auto fail = [&out](const std::string& path, std::string reason) { out.failed.push_back({path, std::move(reason)}); };
  for (const auto& path : paths) {
    if (!is_managed_cache_path(roots, path)) {
      g_log.warn("拒绝删除非托管路径: {}", path);
      fail(path, k_out_of_scope);
      continue;
    }
    const cleaner::Judgement judged = cleaner::judge_path(path, cleaner::JudgeOperation::remove_scan_result, places);
    if (!judged.passed()) {
      g_log.warn("拒绝删除非托管路径: {}", path);
      fail(path, k_out_of_scope);
      continue;
    }
    // The removal deletes a file root and takes a missing one as done; the
    // cache removal is for folders (or links standing for them) only.
    auto target = as_path(path);
    auto attributes = platform::attributes_as_given(platform::long_path_of(target));
    std::optional<std::string> refused;
    if (!attributes) {
      refused = platform::last_error_text();
    } else if (!(*attributes & FILE_ATTRIBUTE_DIRECTORY) && !(*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      refused = platform::os_error_text(ERROR_DIRECTORY);
    }
    if (!refused) {
      // It stops at anything that no longer lies where the judge found the path.
      if (auto failure = platform::remove_tree(target, cleaner::removal_within(judged, services))) {
        refused = failure->text;
      }
    }
    if (refused) {
      g_log.warn("删除失败 {}: {}", path, *refused);
      fail(path, std::move(*refused));
      continue;
    }
    ++out.deleted;
    g_log.info("已删除缓存目录: {}", path);
  }
  return out;
}

}  // namespace marsolin::scanner::ai_tools
