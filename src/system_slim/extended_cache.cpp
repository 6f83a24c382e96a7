#include "system_slim/extended_cache.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "cleaner/safety_constants.h"
#include "core/log.h"
#include "core/parallel.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/glob.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "platform/wildcard.h"
#include "system_slim/extended_cache_rules.h"

namespace marsolin::system_slim {
namespace {

namespace fs = std::filesystem;
const diag::Logger g_log("varnwick_lib::commands::extended_cache");

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The entry's text with its placeholders replaced, and which characters
// are the rule's own: only those may be wild.
struct ExpandedDir {
  std::string text;
  std::vector<bool> own;
};

std::optional<ExpandedDir> expand_placeholders(const std::string& dir) {
  ExpandedDir out{dir, std::vector<bool>(dir.size(), true)};
  for (std::size_t round = 0; round < k_cache_max_placeholders; ++round) {
    auto open = out.text.find('%');
    if (open == std::string::npos) break;
    auto close = out.text.find('%', open + 1);
    if (close == std::string::npos) break;
    std::string name = out.text.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (platform::ascii_lower(name) == "windir") {
      value = platform::environment_text(L"SystemRoot");
      if (!value) value = "C:\\Windows";
    } else {
      value = platform::environment_text(platform::to_wide(name).c_str());
      if (!value) return std::nullopt;
    }
    out.text.replace(open, close - open + 1, *value);
    out.own.erase(out.own.begin() + static_cast<std::ptrdiff_t>(open),
                  out.own.begin() + static_cast<std::ptrdiff_t>(close + 1));
    out.own.insert(out.own.begin() + static_cast<std::ptrdiff_t>(open), value->size(), false);
  }
  return out;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The existing paths the text may stand for, in the order they are measured.
std::vector<fs::path> candidates_of(const ExpandedDir& dir) {
  std::vector<platform::WildcardSegment> segments;
  std::size_t first_wild = std::string::npos;
  std::size_t base_end = 0;  // where the text before the first wild segment ends
  platform::WildcardSegment current;
  std::size_t segment_start = 0;
  for (std::size_t i = 0; i <= dir.text.size(); ++i) {
    if (i == dir.text.size() || is_separator(dir.text[i])) {
      if (current.wild() && first_wild == std::string::npos) {
        first_wild = segments.size();
        base_end = segment_start;
      }
      segments.push_back(std::move(current));
      current = {};
      segment_start = i + 1;
      continue;
    }
    char c = dir.text[i];
    if (dir.own[i] && c == '*') {
      current.add_any_run();
    } else if (dir.own[i] && c == '?') {
      current.add_any_one();
    } else {
      current.add_text(std::string_view(&dir.text[i], 1));
    }
  }
  if (first_wild == std::string::npos) return {fs::path(platform::to_wide(dir.text))};
  // The folder the wildcards start from, as written up to its last separator.
  std::string base = dir.text.substr(0, base_end);
  while (!base.empty() && is_separator(base.back()) && !(base.size() == 3 && base[1] == ':')) base.pop_back();
  if (base.size() == 2 && base[1] == ':') base.push_back('\\');
  if (base.empty()) return {};
  std::vector<platform::WildcardSegment> rest(std::make_move_iterator(segments.begin() + first_wild),
                                              std::make_move_iterator(segments.end()));
  return platform::expand_wildcard_path(fs::path(platform::to_wide(base)), rest);
}

// Bytes of the regular files at or below the candidate, links never
// followed, at most k_cache_max_files of them.
std::uint64_t measure_candidate(const fs::path& candidate, const std::string& text) {
  auto stat = platform::stat_entry(candidate);
  if (!stat) return 0;
  if (platform::is_link_path(candidate)) return 0;
  if (!(stat->attributes & platform::k_attr_directory)) return stat->size;
  std::uint64_t files = 0, bytes = 0;
  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::WalkEntry& e) {
    if (!e.is_file()) return platform::WalkStep::enter;
    if (++files > k_cache_max_files) {
      g_log.warn("{} 文件数超过上限，已截断统计", text);
      return platform::WalkStep::stop;
    }
    bytes = add_saturating(bytes, e.size);
    return platform::WalkStep::enter;
  };
  visitor.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  (void)platform::walk(candidate, visitor);
  return bytes;
}

}  // namespace

void to_json(Json& j, const ExtendedCacheItem& item) {
  j = Json::object();
  j["name"] = item.name;
  j["size"] = item.size;
  j["paths"] = item.paths;
}

void to_json(Json& j, const ExtendedCacheScanResult& r) {
  j = Json::object();
  j["total_size"] = r.total_size;
  j["items"] = r.items;
  j["scanned_rules"] = r.scanned_rules;
}

bool is_protected_cache_path(std::string_view path_text) {
  if (path_text.empty()) return true;
  if (path_text.size() < 4 && is_separator(path_text.back())) return true;
  std::string lower = platform::ascii_lower(path_text);
  std::replace(lower.begin(), lower.end(), '/', '\\');
  // The deletion guard's system folders of drive C, as plain text prefixes.
  return std::any_of(cleaner::PROTECTED_PATH_PREFIXES.begin(), cleaner::PROTECTED_PATH_PREFIXES.end(),
                     [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

std::optional<ExtendedCacheItem> scan_extended_cache_rules(const std::string& name, const std::string& dir) {
  auto expanded = expand_placeholders(dir);
  if (!expanded || expanded->text.empty()) return std::nullopt;
  ExtendedCacheItem item{name, 0, {}};
  for (const auto& candidate : candidates_of(*expanded)) {
    std::string text = platform::to_utf8(candidate.native());
    if (is_protected_cache_path(text)) continue;
    std::uint64_t size = measure_candidate(candidate, text);
    if (size == 0) continue;
    item.size = add_saturating(item.size, size);
    if (item.paths.size() < k_cache_max_paths) item.paths.push_back(std::move(text));
  }
  if (item.size < k_cache_min_size) return std::nullopt;
  return item;
}

Result<ExtendedCacheScanResult> scan_extended_cache(std::string_view rule_text) {
  auto rules = parse_cache_rules(rule_text);
  if (!rules) return err("清理规则解析失败：" + rules.error());
  struct WorkItem {
    const std::string* name;
    const std::string* dir;
  };
  std::vector<WorkItem> work;
  for (const auto& rule : rules->rules) {
    for (const auto& entry : rule.entries) work.push_back({&rule.name, &entry.dir});
  }
  g_log.info("扩展缓存扫描开始，共 {} 条规则", work.size());

  std::vector<std::optional<ExtendedCacheItem>> found(work.size());
  tasks::parallel_for(work.size(),
                      [&](std::size_t i) { found[i] = scan_extended_cache_rules(*work[i].name, *work[i].dir); });

  std::vector<ExtendedCacheItem> items;
  for (auto& f : found) {
    if (f) items.push_back(std::move(*f));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const ExtendedCacheItem& a, const ExtendedCacheItem& b) { return a.name < b.name; });
  std::vector<ExtendedCacheItem> merged;
  for (auto& item : items) {
    if (merged.empty() || merged.back().name != item.name) {
      merged.push_back(std::move(item));
      continue;
    }
    auto& first = merged.back();
    first.size = add_saturating(first.size, item.size);
    for (auto& p : item.paths) {
      if (first.paths.size() >= k_cache_max_paths) break;
      if (std::find(first.paths.begin(), first.paths.end(), p) == first.paths.end())
        first.paths.push_back(std::move(p));
    }
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const ExtendedCacheItem& a, const ExtendedCacheItem& b) { return a.size > b.size; });
  if (merged.size() > k_cache_max_items) merged.resize(k_cache_max_items);

  ExtendedCacheScanResult result;
  for (const auto& item : merged) result.total_size = add_saturating(result.total_size, item.size);
  result.items = std::move(merged);
  result.scanned_rules = work.size();
  g_log.info("扩展缓存扫描完成，命中 {} 项，合计 {} 字节", result.items.size(), result.total_size);
  return result;
}

}  // namespace marsolin::system_slim
