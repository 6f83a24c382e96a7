#include "disk_growth/growth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "platform/case_fold.h"

namespace marsolin::disk_growth {
namespace {

constexpr std::int64_t k_gib = 1'073'741'824;
constexpr std::int64_t k_fast = 314'572'800;
constexpr std::size_t k_detail_rows = 50;

std::uint64_t magnitude(std::int64_t d) {
  return d < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
}

template <class T>
void sort_by_change(std::vector<T>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const T& a, const T& b) {
    auto ma = magnitude(a.diff), mb = magnitude(b.diff);
    if (ma != mb) return ma > mb;
    return a.path < b.path;
  });
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string with_decimals(double value, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string_view growth_level_name(GrowthLevel level) {
  switch (level) {
    case GrowthLevel::significant: return "significant";
    case GrowthLevel::fast: return "fast";
    case GrowthLevel::minor: return "minor";
    case GrowthLevel::stable: return "stable";
    case GrowthLevel::decreased: return "decreased";
    case GrowthLevel::new_folder: return "new";
  }
  return "stable";
}

std::string_view growth_level_label(GrowthLevel level) {
  switch (level) {
    case GrowthLevel::significant: return "显著变化";
    case GrowthLevel::fast: return "快速变化";
    case GrowthLevel::minor: return "轻微变化";
    case GrowthLevel::stable: return "基本稳定";
    case GrowthLevel::decreased: return "空间释放";
    case GrowthLevel::new_folder: return "新增目录";
  }
  return "基本稳定";
}

GrowthLevel growth_level(std::uint64_t old_size, std::uint64_t new_size) {
  auto d = static_cast<std::int64_t>(new_size - old_size);
  if (old_size == 0 && d > 0) return GrowthLevel::new_folder;
  if (d >= k_gib) return GrowthLevel::significant;
  if (d >= k_fast) return GrowthLevel::fast;
  if (d > 0) return GrowthLevel::minor;
  if (d == 0) return GrowthLevel::stable;
  return GrowthLevel::decreased;
}

void to_json(Json& j, GrowthLevel level) { j = std::string(growth_level_name(level)); }

void to_json(Json& j, const GrowthDetailEntry& e) {
  j = Json{{"path", e.path},         {"name", e.name}, {"old_size", e.old_size},
           {"new_size", e.new_size}, {"diff", e.diff}, {"modified", e.modified}};
  j["level"] = e.level;
}

void to_json(Json& j, const GrowthEntry& e) {
  j = Json{{"path", e.path}, {"old_size", e.old_size},         {"new_size", e.new_size},
           {"diff", e.diff}, {"diff_percent", e.diff_percent}, {"modified", e.modified}};
  j["level"] = e.level;
  j["explanation"] = e.explanation;
  j["suggestion"] = e.suggestion;
  j["details"] = e.details;
}

void to_json(Json& j, const GrowthReport& r) {
  j = Json{{"entries", r.entries},
           {"total_growth", r.total_growth},
           {"significant_count", r.significant_count},
           {"fast_count", r.fast_count},
           {"new_count", r.new_count},
           {"decreased_count", r.decreased_count},
           {"time_span", r.time_span},
           {"summary", r.summary}};
}

void to_json(Json& j, const FolderAnalysisEntry& e) {
  j = Json{{"path", e.path},         {"size", e.size},     {"depth", e.depth},          {"category", e.category},
           {"modified", e.modified}, {"reason", e.reason}, {"suggestion", e.suggestion}};
}

void to_json(Json& j, const GrowthChangeSummary& s) {
  j = Json{{"entries", s.entries},
           {"changed_size", s.changed_size},
           {"increased_size", s.increased_size},
           {"decreased_size", s.decreased_size}};
}

SizeIndex build_size_index(const std::vector<DiskSnapshotEntry>& folders) {
  SizeIndex index;
  index.reserve(folders.size());
  for (const auto& f : folders) index[f.path] = {f.size, f.modified};
  return index;
}

ChildrenIndex build_children_index(const std::vector<DiskSnapshotEntry>& folders) {
  ChildrenIndex index;
  for (const auto& f : folders) {
    std::string_view trimmed = f.path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    auto slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) continue;
    std::string parent(trimmed.substr(0, slash));
    if (parent.size() <= 2) parent.push_back('/');
    index[parent][f.path] = {f.size, f.modified};
  }
  return index;
}

std::vector<GrowthDetailEntry> build_growth_details(const std::string& folder, const ChildrenIndex& previous,
                                                    const ChildrenIndex& current) {
  static const std::map<std::string, SizeAndTime> none;
  auto p = previous.find(folder);
  auto c = current.find(folder);
  const auto& before = p == previous.end() ? none : p->second;
  const auto& after = c == current.end() ? none : c->second;
  std::set<std::string_view> children;
  for (const auto& [path, v] : before) children.insert(path);
  for (const auto& [path, v] : after) children.insert(path);
  std::vector<GrowthDetailEntry> rows;
  for (std::string_view child : children) {
    std::string key(child);
    auto b = before.find(key);
    auto a = after.find(key);
    std::uint64_t old_size = b == before.end() ? 0 : b->second.size;
    std::uint64_t new_size = a == after.end() ? 0 : a->second.size;
    if (old_size == new_size) continue;
    GrowthDetailEntry row;
    row.path = key;
    row.name = path_leaf_name(key);
    row.old_size = old_size;
    row.new_size = new_size;
    row.diff = static_cast<std::int64_t>(new_size - old_size);
    row.modified = a != after.end() ? a->second.modified : b != before.end() ? b->second.modified : 0;
    row.level = growth_level(old_size, new_size);
    rows.push_back(std::move(row));
  }
  sort_by_change(rows);
  return rows;
}

std::optional<GrowthEntry> build_growth_entry(const std::string& path, const SizeIndex& previous_sizes,
                                              const SizeIndex& current_sizes, const ChildrenIndex& previous_children,
                                              const ChildrenIndex& current_children) {
  auto b = previous_sizes.find(path);
  auto a = current_sizes.find(path);
  std::uint64_t old_size = b == previous_sizes.end() ? 0 : b->second.size;
  std::uint64_t new_size = a == current_sizes.end() ? 0 : a->second.size;
  auto details = build_growth_details(path, previous_children, current_children);
  if (details.size() > k_detail_rows) details.resize(k_detail_rows);
  if (new_size == old_size) return std::nullopt;

  GrowthEntry e;
  e.path = path;
  e.old_size = old_size;
  e.new_size = new_size;
  e.diff = static_cast<std::int64_t>(new_size - old_size);
  e.level = growth_level(old_size, new_size);
  e.diff_percent = old_size == 0 ? 100.0 : static_cast<double>(e.diff) / static_cast<double>(old_size) * 100.0;
  e.modified = a != current_sizes.end() ? a->second.modified : b->second.modified;
  std::string verb = e.diff > 0 ? "增加" : "减少";
  std::string size = format_growth_size(magnitude(e.diff));
  std::string lowered = platform::lower_full(path);
  if (contains(lowered, "/windows/softwaredistribution")) {
    e.explanation = "Windows 更新缓存" + verb + "了 " + size;
    e.suggestion = "可在系统更新完成后通过 Windows 磁盘清理处理";
  } else if (contains(lowered, "/users/") && contains(lowered, "/appdata/")) {
    e.explanation = "用户 AppData 目录" + verb + "了 " + size;
    e.suggestion = "建议展开对应用户目录，确认具体应用缓存来源";
  } else if (contains(lowered, "/program files")) {
    e.explanation = "程序安装目录" + verb + "了 " + size;
    e.suggestion = "通常与软件安装、更新或游戏资源变化有关，请谨慎处理";
  } else if (contains(lowered, "/programdata")) {
    e.explanation = "ProgramData 后台数据" + verb + "了 " + size;
    e.suggestion = "可能来自系统组件、驱动或应用后台缓存";
  } else if (contains(lowered, "cache") || contains(lowered, "temp")) {
    e.explanation = "缓存/临时目录" + verb + "了 " + size;
    e.suggestion = "可结合应用状态判断是否需要清理缓存";
  } else {
    e.explanation = std::string(growth_level_label(e.level)) + "，空间" + verb + " " + size;
    e.suggestion = "建议打开目录确认具体文件来源";
  }
  e.details = std::move(details);
  return e;
}

GrowthReport compare_snapshots(const DiskSnapshot& current, const DiskSnapshot* previous, std::size_t limit,
                               std::string_view drive_label) {
  GrowthReport report;
  std::string label(drive_label);
  if (!previous) {
    report.time_span = "暂无历史快照";
    report.summary = "首次完成 " + label + " 快照，已记录 " + std::to_string(current.total_files_scanned) +
                     " 个文件。下次扫描后会展示空间新增和减少的目录。";
    return report;
  }
  SizeIndex before = build_size_index(previous->entries);
  SizeIndex after = build_size_index(current.entries);
  ChildrenIndex before_children = build_children_index(previous->entries);
  ChildrenIndex after_children = build_children_index(current.entries);
  std::set<std::string> paths;
  for (const auto& [p, v] : before) paths.insert(p);
  for (const auto& [p, v] : after) paths.insert(p);

  std::vector<GrowthEntry> entries;
  for (const auto& path : paths) {
    if (is_drive_root_key(path)) continue;
    if (auto e = build_growth_entry(path, before, after, before_children, after_children))
      entries.push_back(std::move(*e));
  }
  // A folder whose change is that of one listed sub-folder only passes it
  // down: the chain collapses to its deepest member.
  std::unordered_map<std::string, std::int64_t> diffs;
  for (const auto& e : entries) diffs[e.path] = e.diff;
  std::erase_if(entries, [&](const GrowthEntry& e) {
    return std::any_of(e.details.begin(), e.details.end(), [&](const GrowthDetailEntry& row) {
      if (row.diff != e.diff) return false;
      auto it = diffs.find(row.path);
      return it != diffs.end() && it->second == e.diff;
    });
  });
  sort_by_change(entries);
  if (entries.size() > limit) entries.resize(limit);
  for (const auto& e : entries) {
    if (e.level == GrowthLevel::significant) ++report.significant_count;
    if (e.level == GrowthLevel::fast) ++report.fast_count;
    if (e.level == GrowthLevel::new_folder) ++report.new_count;
    if (e.level == GrowthLevel::decreased) ++report.decreased_count;
  }
  report.entries = std::move(entries);
  report.total_growth = static_cast<std::int64_t>(current.total_size - previous->total_size);
  std::string size = format_growth_size(magnitude(report.total_growth));
  if (report.total_growth > 0) {
    report.summary = "相比上次扫描，" + label + "净增加 " + size + "。发现 " +
                     std::to_string(report.significant_count) + " 个显著增长目录、" +
                     std::to_string(report.fast_count) + " 个快速增长目录。";
  } else if (report.total_growth == 0) {
    report.summary = "相比上次扫描，" + label + "总占用基本没有变化。";
  } else {
    report.summary = "相比上次扫描，" + label + "净减少 " + size + "，其中 " + std::to_string(report.decreased_count) +
                     " 个目录释放了明显空间。";
  }
  report.time_span = previous->date + " -> " + current.date;
  return report;
}

std::string path_leaf_name(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  auto slash = rest.rfind('/');
  std::string_view leaf = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  return leaf.empty() ? std::string(path) : std::string(leaf);
}

std::string format_growth_size(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
  if (bytes < kib) return std::to_string(bytes) + " B";
  if (bytes < mib) return with_decimals(std::ldexp(static_cast<double>(bytes), -10), 1) + " KB";
  if (bytes < gib) return with_decimals(std::ldexp(static_cast<double>(bytes), -20), 1) + " MB";
  return with_decimals(std::ldexp(static_cast<double>(bytes), -30), 2) + " GB";
}

std::string growth_path_category(std::string_view path) {
  std::string lowered = platform::lower_full(path);
  if (contains(lowered, "/windows")) return "Windows";
  if (contains(lowered, "/users/")) return "用户数据";
  if (contains(lowered, "/program files")) return "程序目录";
  if (contains(lowered, "/programdata")) return "后台数据";
  if (contains(lowered, "$recycle.bin")) return "回收站";
  return "其他目录";
}

bool is_drive_root_key(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p.size() == 2 && p[1] == ':';
}

std::vector<FolderAnalysisEntry> analyze_growth_entries(const std::vector<GrowthEntry>& entries) {
  std::vector<FolderAnalysisEntry> rows;
  rows.reserve(entries.size());
  for (const auto& e : entries) {
    std::size_t parts = 0;
    std::string_view rest = e.path;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::size_t at = 0;
    while (at <= rest.size() && !rest.empty()) {
      auto next = rest.find('/', at);
      std::size_t end = next == std::string_view::npos ? rest.size() : next;
      if (end > at) ++parts;
      if (next == std::string_view::npos) break;
      at = next + 1;
    }
    auto depth = static_cast<std::uint8_t>(parts == 0 ? 0 : parts - 1);
    rows.push_back({e.path, e.new_size, depth, growth_path_category(e.path), e.modified, e.explanation, e.suggestion});
  }
  return rows;
}

std::vector<FolderAnalysisEntry> analyze_top_folders(const std::vector<DiskSnapshotEntry>& folders, std::size_t limit) {
  std::vector<FolderAnalysisEntry> rows;
  for (std::size_t i = 0; i < folders.size() && i < limit; ++i) {
    const auto& f = folders[i];
    rows.push_back({f.path, f.size, f.depth, growth_path_category(f.path), f.modified, "当前占用较大的目录",
                    "下次扫描后会显示该目录的空间变化"});
  }
  return rows;
}

std::size_t growth_entry_limit(std::optional<std::uint64_t> asked) {
  if (!asked) return 300;
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(*asked, 50), 1000));
}

}  // namespace marsolin::disk_growth
