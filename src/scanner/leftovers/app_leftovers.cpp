#include "scanner/leftovers/app_leftovers.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/log.h"
#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/leftovers/leftover_scan.h"

namespace marsolin::scanner::leftovers {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::leftovers::app_leftovers");

struct Candidate {
  std::filesystem::path path;
  std::string name;
  std::string path_text;  // as the disk spells it: the bin keeps the name it is given
  LeftoverSource source;
  std::uint64_t last_write_ticks;
  bool is_link;
};

bool shares_token(const std::set<std::string>& tokens, std::string_view lower_name) {
  if (tokens.empty()) return false;
  std::set<std::string> own;
  add_name_tokens(lower_name, own);
  return std::any_of(own.begin(), own.end(), [&](const std::string& t) { return tokens.contains(t); });
}

std::int64_t modified_seconds(const Candidate& c) {
  std::uint64_t ticks = c.last_write_ticks;
  if (c.is_link) {
    // Read following the link: the folder it stands for.
    auto target = platform::folder_behind(c.path);
    auto facts = target ? platform::stat_entry(*target) : std::nullopt;
    ticks = facts ? facts->last_write_ticks : 0;
  }
  return ticks ? platform::unix_seconds(ticks) : 0;
}

}  // namespace

std::vector<LeftoverItem> scan_app_leftovers(std::string_view app_name, std::string_view install_location,
                                             const AppLeftoverScan& with) {
  std::unique_ptr<LeftoverEngine> engine =
      with.engine ? with.engine() : std::unique_ptr<LeftoverEngine>(build_confidence_engine(with.services));
  const auto& patterns = engine->known_folder_patterns();
  const std::string app_key = platform::lower_full(trim_space(app_name));
  const std::string install_key = platform::lower_full(trim_space(install_location));

  std::set<std::string> name_keys;
  if (!app_key.empty()) name_keys.insert(app_key);
  if (!install_key.empty()) {
    for (auto& key : install_path_name_keys(install_location)) name_keys.insert(std::move(key));
    if (auto last = final_name(install_location)) name_keys.insert(platform::lower_full(*last));
  }
  std::set<std::string> name_tokens;
  add_name_tokens(app_key, name_tokens);

  std::vector<Candidate> found;
  std::set<std::string> seen_paths;
  const auto roots = with.roots ? with.roots() : leftover_scan_roots(with.services);
  const std::string app_normal = normalize_app_name(app_name);
  for (const auto& root : roots) {
    platform::list_folder(root.path, [&](const platform::WalkEntry& e) {
      if (!e.is_dir() && !e.is_dir_link()) return platform::WalkStep::skip;
      std::string name = e.utf8_name();
      std::string lower_name = platform::lower_full(name);
      std::string lower_path = platform::lower_full(e.utf8_path());
      if (!seen_paths.insert(lower_path).second) return platform::WalkStep::skip;
      if (is_known_folder_name(patterns, name)) return platform::WalkStep::skip;
      // Never a folder that holds the install location, nor the per-user
      // Programs folder: one telling name of a path such as
      // "...\Local\Programs\my-tool" would otherwise offer every program in it.
      if (!install_key.empty() && platform::path_contains(lower_path, install_key) &&
          !platform::path_contains(install_key, lower_path)) {
        return platform::WalkStep::skip;
      }
      if (root.source == LeftoverSource::LocalAppData && lower_name == "programs") return platform::WalkStep::skip;
      bool at_install = !install_key.empty() && (lower_path == install_key || (lower_path.starts_with(install_key) &&
                                                                               lower_path.size() > install_key.size() &&
                                                                               lower_path[install_key.size()] == '\\'));
      bool exact_hit = !name_keys.empty() && name_keys.contains(lower_name);
      if (!at_install && !exact_hit && !shares_token(name_tokens, lower_name)) return platform::WalkStep::skip;
      // A vendor's name ("acme" of "C:\Program Files\Acme\Photo") also keys its
      // other programs: what one of them still uses is not this one's remains.
      if (auto owner = engine->installed_owner_of_folder(lower_name);
          owner && normalize_app_name(*owner) != app_normal) {
        g_log.debug("跳过仍属于已安装应用的目录 {}（{}）", name, *owner);
        return platform::WalkStep::skip;
      }
      found.push_back({std::filesystem::path(std::wstring(e.path)), std::move(name), e.utf8_path(), root.source,
                       e.last_write_time, e.is_dir_link()});
      return platform::WalkStep::skip;
    });
  }

  std::vector<LeftoverItem> items;
  const std::string reason = "与刚卸载的「" + std::string(app_name) + "」同名或同路径";
  for (const auto& c : found) {
    FolderProfile profile = profile_folder(c.path);
    LeftoverItem item;
    item.path = c.path_text;
    item.size = profile.total_size;
    item.app_name = c.name;
    item.source = c.source;
    item.last_modified = modified_seconds(c);
    item.file_count = profile.file_count;
    item.leftover_type = LeftoverType::Normal;
    item.confidence = k_app_leftover_confidence;
    item.detection_category = DetectionCategory::HighConfidenceLeftover;
    item.reasons = {reason};
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const LeftoverItem& a, const LeftoverItem& b) { return a.size > b.size; });
  g_log.info("应用残留扫描完成: {} 发现 {} 个文件夹", std::string(app_name), items.size());
  return items;
}

}  // namespace marsolin::scanner::leftovers
