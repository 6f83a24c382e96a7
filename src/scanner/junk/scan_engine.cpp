#include "scanner/junk/scan_engine.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <unordered_set>

#include "cleaner/safety_constants.h"
#include "core/format_size.h"
#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/junk/category_roots.h"
#include "scanner/junk/patterns.h"
#include "scanner/junk/recycle_bin.h"

namespace marsolin::scanner::junk {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::scan_engine");

constexpr std::string_view k_protected[] = {
    "system32",
    "syswow64",
    "winsxs",
    "assembly",
    "\\windows\\servicing",
    "\\windows\\installer",
    "\\windows\\logs\\cbs",
    "\\program files",
    "\\program files (x86)",
    "\\programdata\\microsoft\\windows defender",
    "\\users\\default",
};

constexpr std::string_view k_system_extensions[] = {"sys", "dll", "exe", "msi", "cat", "mum", "manifest"};

constexpr std::string_view k_browser_storage[] = {
    "\\ebwebview\\default\\",
    "\\local storage\\",
    "\\indexeddb\\",
    "\\session storage\\",
    "\\databases\\",
    "\\file system\\",
    "\\shared_proto_db\\",
    "\\shared dictionary\\",
    "\\autofillaimodelcache\\",
    "\\autofillstrikedatabase\\",
    "\\budgetdatabase\\",
    "\\browsingtopicssitedata",
    "\\browsingtopicsstate",
    "\\bookmarkmergedsurfaceordering",
};

// Appended in place: GCC 12 reports a false bound on `"\"" + std::string&&`.
std::string quote_text(std::string_view s) {
  std::string quoted = "\"";
  quoted += s;
  quoted += '"';
  return quoted;
}

// The extension of the last component: after its last ".", none for a name
// whose only "." leads it.
std::optional<std::string_view> extension_of(std::string_view path) {
  auto cut = path.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The comparison form of a found file: lower-cased, without "\\?\".
std::string file_key(std::string_view path) {
  std::string low = platform::lower_full(path);
  if (low.starts_with("\\\\?\\unc\\")) return "\\\\" + low.substr(8);
  if (low.starts_with("\\\\?\\")) return low.substr(4);
  return low;
}

std::wstring root_key(const std::filesystem::path& p) {
  auto canonical = platform::final_path(p);
  std::wstring key = canonical ? *canonical : p.native();
  while (key.size() > 3 && (key.back() == L'\\' || key.back() == L'/') && key[key.size() - 2] != L':') key.pop_back();
  return key;
}

bool passes_all_patterns(const std::vector<std::string>& patterns) {
  return std::find(patterns.begin(), patterns.end(), "*") != patterns.end();
}

bool name_wanted(std::string_view path, const std::vector<std::string>& patterns) {
  auto cut = path.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (name.empty()) return false;
  for (const auto& p : patterns) {
    if (name_matches_pattern(name, p)) return true;
  }
  return false;
}

void walk_root(const std::wstring& root, CleanupCategory category, const std::vector<std::string>& patterns,
               std::size_t max_depth, CategoryResult& result, std::unordered_set<std::string>& seen) {
  bool every_file = passes_all_patterns(patterns);
  std::string root_text = platform::to_utf8(root);
  if (is_guarded_junk_path(platform::lower_full(root_text)) || is_browser_storage_path(root_text)) return;

  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::WalkEntry& e) {
    std::string path = e.utf8_path();
    std::string lowered = platform::lower_full(path);
    if (is_guarded_junk_path(lowered) || is_browser_storage_path(path)) return platform::WalkStep::skip;
    if (!e.is_file()) return platform::WalkStep::enter;
    if (!every_file && !name_wanted(path, patterns)) return platform::WalkStep::enter;
    if (!seen.insert(file_key(path)).second) return platform::WalkStep::enter;
    if (auto f = junk_file_from_path(std::filesystem::path(std::wstring(e.path)), category)) result.add(std::move(*f));
    return platform::WalkStep::enter;
  };
  visitor.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.max_depth = static_cast<std::uint32_t>(std::min<std::size_t>(max_depth, UINT32_MAX));
  options.skip_system_volume_information = false;
  (void)platform::walk(std::filesystem::path(root), visitor, options);
}

}  // namespace

bool is_guarded_junk_path(std::string_view lowered) {
  bool protected_folder = false;
  for (auto f : k_protected) {
    if (lowered.find(f) != std::string_view::npos) {
      protected_folder = true;
      break;
    }
  }
  if (protected_folder && !cleaner::is_allowed_system_cache(lowered)) return true;
  if (auto ext = extension_of(lowered); ext && lowered.find("\\windows\\") != std::string_view::npos) {
    for (auto s : k_system_extensions) {
      if (*ext == s) return true;
    }
  }
  return false;
}

bool is_browser_storage_path(std::string_view path) {
  std::string low = platform::lower_full(path);
  if (low.find("\\appdata\\local\\packages\\") == std::string::npos && low.find("\\ebwebview\\") == std::string::npos) {
    return false;
  }
  for (auto f : k_browser_storage) {
    if (low.find(f) != std::string::npos) return true;
  }
  return false;
}

std::optional<JunkFile> junk_file_from_path(const std::filesystem::path& path, CleanupCategory category) {
  // The page shows and sends back the form people read.
  std::string text = platform::to_utf8(platform::display_form(path.native()));
  std::optional<platform::EntryStat> stat;
  // Links followed: the length is the target's.
  HANDLE h = ::CreateFileW(platform::long_path_of(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info)) {
      stat = platform::EntryStat{
          info.dwFileAttributes, (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
          (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime};
    }
    ::CloseHandle(h);
  }
  if (!stat) stat = platform::stat_entry(path);
  if (!stat) {
    g_log.debug("无法获取文件元数据 {}: {}", quote_text(text), platform::last_error_text());
    return std::nullopt;
  }
  JunkFile f;
  auto cut = text.find_last_of("\\/");
  std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  f.name = name.empty() ? "未知" : name;
  f.path = std::move(text);
  f.size = stat->size;
  f.modified_time = platform::unix_seconds(stat->last_write_ticks);
  f.category = category;
  return f;
}

CategoryResult scan_category_files(const ScanEngine& engine, CleanupCategory category) {
  CategoryResult result = new_category_result(category);
  if (category == CleanupCategory::RecycleBin) {
    scan_recycle_bin(category, result);
    sort_junk_files(result.files);
    return result;
  }
  auto patterns = category_file_patterns(category);
  std::set<std::wstring> root_keys;
  std::vector<std::wstring> roots;
  for (const auto& root : category_scan_roots(category)) {
    for (const auto& expanded : expand_scan_root(root)) {
      std::wstring key = root_key(expanded);
      if (root_keys.insert(key).second) {
        roots.push_back(std::move(key));
      } else {
        g_log.debug("跳过重复路径: {}", quote_text(platform::to_utf8(expanded.native())));
      }
    }
  }
  // Nested roots reach some files twice; each is listed once.
  std::unordered_set<std::string> seen;
  for (const auto& root : roots) {
    std::string text = platform::to_utf8(root);
    g_log.debug("扫描路径: {}", quote_text(text));
    if (!path_exists_following_links(root)) {
      g_log.debug("路径不存在: {}", quote_text(text));
      continue;
    }
    auto attributes = platform::attributes_of(root);
    if (attributes && !(*attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!seen.insert(file_key(text)).second) continue;
      if (auto f = junk_file_from_path(std::filesystem::path(root), category)) result.add(std::move(*f));
      continue;
    }
    walk_root(root, category, patterns, engine.max_depth, result, seen);
  }
  sort_junk_files(result.files);
  return result;
}

std::vector<QuickJunkRoot> quick_junk_roots() {
  std::vector<QuickJunkRoot> out;
  for (auto category : all_categories()) {
    if (category == CleanupCategory::RecycleBin) continue;
    auto patterns = category_file_patterns(category);
    for (const auto& root : category_scan_roots(category)) {
      for (const auto& expanded : expand_scan_root(root)) {
        out.push_back({platform::to_utf8(platform::display_form(root_key(expanded))), patterns});
      }
    }
  }
  return out;
}

bool is_quick_junk_path(std::string_view path, const std::vector<QuickJunkRoot>& roots, std::size_t max_depth) {
  // Lower-cased, "\" only, climbs resolved: the substring rules see what the walk would.
  const std::string form = platform::path_compare_form(path);
  // Substring rules: a folder the walk skips makes every path below it match too.
  if (is_guarded_junk_path(form) || is_browser_storage_path(form)) return false;
  for (const auto& r : roots) {
    if (r.root.empty() || !platform::path_contains(r.root, path)) continue;
    if (is_guarded_junk_path(platform::lower_full(r.root)) || is_browser_storage_path(r.root)) continue;
    const std::string root_form = platform::path_compare_form(r.root);
    std::size_t depth = 0;
    for (std::size_t i = root_form.size(); i < form.size(); ++i) {
      if (form[i] == '\\') ++depth;
    }
    if (root_form.ends_with('\\') && form.size() > root_form.size()) ++depth;
    // The root itself is listed only when it is a file, which its patterns do not judge.
    if (depth == 0) return !platform::is_folder(platform::to_wide(form));
    if (depth > max_depth) continue;
    if (passes_all_patterns(r.patterns) || name_wanted(path, r.patterns)) return true;
  }
  return false;
}

void category_scan_worker(const std::shared_ptr<SharedCategoryResults>& shared, std::size_t max_depth,
                          CleanupCategory category) {
  ScanEngine engine{{category}, max_depth};
  CategoryResult result = scan_category_files(engine, category);
  g_log.info("分类 {} 扫描完成: {} 个文件, {}", result.display_name, result.file_count, format_size(result.total_size));
  std::lock_guard guard(shared->lock);
  shared->results.push_back(std::move(result));
}

JunkScanResult scan_categories_parallel(const ScanEngine& engine) {
  auto start = std::chrono::steady_clock::now();
  g_log.info("开始并行扫描，共 {} 个分类", engine.categories.size());
  auto shared = std::make_shared<SharedCategoryResults>();
  std::vector<std::thread> threads;
  try {
    for (auto category : engine.categories) {
      threads.emplace_back([shared, depth = engine.max_depth, category] {
        try {
          category_scan_worker(shared, depth, category);
        } catch (...) {
          // A failed category is left out of the answer.
        }
      });
    }
  } catch (...) {
    for (auto& t : threads) t.join();
    throw;
  }
  for (auto& t : threads) t.join();

  JunkScanResult out;
  out.scan_timestamp =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<CategoryResult> results;
  {
    std::lock_guard guard(shared->lock);
    results = shared->results;
  }
  // One owner per file: the first category in the engine's order keeps it.
  std::unordered_set<std::string> owned;
  for (auto category : engine.categories) {
    for (auto& r : results) {
      if (r.category != category) continue;
      std::vector<JunkFile> kept;
      kept.reserve(r.files.size());
      r.total_size = 0;
      r.file_count = 0;
      for (auto& f : r.files) {
        if (owned.insert(file_key(f.path)).second) kept.push_back(std::move(f));
      }
      r.files.clear();
      for (auto& f : kept) r.add(std::move(f));
    }
  }
  for (auto& r : results) {
    out.total_size += r.total_size;
    out.total_file_count += r.file_count;
    out.categories.push_back(std::move(r));
  }
  out.scan_duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  g_log.info("扫描完成，共发现 {} 个文件，总大小 {}，耗时 {}ms", out.total_file_count, format_size(out.total_size),
             out.scan_duration_ms);
  return out;
}

void to_json(Json& j, const JunkScanResult& r) {
  j = Json::object();
  j["categories"] = Json(r.categories);
  j["total_size"] = r.total_size;
  j["total_file_count"] = r.total_file_count;
  j["scan_duration_ms"] = r.scan_duration_ms;
  j["scan_timestamp"] = r.scan_timestamp;
}

}  // namespace marsolin::scanner::junk
