#include "cleaner/recycle_bin_items.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/user_sid.h"
#include "platform/walk.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::cleaner::enhanced_delete");

std::vector<std::string> split_components(std::string_view s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= s.size()) {
    auto cut = s.find('\\', at);
    if (cut == std::string_view::npos) cut = s.size();
    if (cut > at) out.emplace_back(s.substr(at, cut - at));
    at = cut + 1;
  }
  return out;
}

// The length of the volume root's text ("c:" or "\\srv\share").
std::size_t root_length(std::string_view lowered) {
  if (lowered.size() >= 2 && lowered[1] == ':') return 2;
  if (!lowered.starts_with("\\\\")) return std::string_view::npos;
  auto server_end = lowered.find('\\', 2);
  if (server_end == std::string_view::npos) return std::string_view::npos;
  auto share_end = lowered.find('\\', server_end + 1);
  return share_end == std::string_view::npos ? lowered.size() : share_end;
}

bool exists(const std::wstring& win32) { return platform::attributes_as_given(win32).has_value(); }

bool starts_with_r(std::string_view lowered_name) { return lowered_name.size() > 2 && lowered_name.starts_with("$r"); }

// The "$R" entries directly in a bin folder, lower-cased names; nothing
// when the folder cannot be listed.
std::optional<std::set<std::string>> listed_items(const std::wstring& folder) {
  std::set<std::string> names;
  platform::WalkVisitor v;
  v.entry = [&names](const platform::WalkEntry& e) {
    std::string name = platform::lower_full(platform::to_utf8(e.name));
    if (starts_with_r(name)) names.insert(name);
    return platform::WalkStep::skip;
  };
  platform::WalkOptions o;
  o.max_depth = 1;
  auto walked = platform::walk(folder, v, o);
  if (!walked.ok() || walked.root != platform::RootKind::directory) return std::nullopt;
  return names;
}

std::wstring bin_folder_of(const BinItem& item, std::size_t depth) {
  // The item's own win32 path cut back to "$Recycle.Bin" plus `depth` components.
  std::wstring w = item.path.win32;
  std::size_t drop = item.below_bin.size() - depth;
  for (std::size_t i = 0; i < drop; ++i) w.resize(w.find_last_of(L'\\'));
  return w;
}

std::string lower_sid() {
  const auto& sid = platform::current_user_sid();
  return sid ? platform::lower_full(*sid) : std::string();
}

}  // namespace

bool is_own_bin_item(const BinItem& item) {
  std::string mine = lower_sid();
  return !mine.empty() && !item.below_bin.empty() && item.below_bin[0] == mine;
}

namespace {

// Whether the chosen items are the whole content of the current user's bin
// on this drive: the shell empties that bin and nothing else. A bin that
// cannot be listed is not known to be covered.
bool covers_whole_bin(const BinGroup& group) {
  std::set<std::string> names;
  std::wstring folder;
  for (const auto& item : group.items) {
    if (item.below_bin.size() == 1) return true;  // the user's bin itself
    if (item.below_bin.size() != 2 || !starts_with_r(item.below_bin[1])) return false;
    folder = bin_folder_of(item, 1);
    names.insert(item.below_bin[1]);
  }
  if (folder.empty()) return false;
  auto present = listed_items(folder);
  if (!present) return false;
  for (const auto& name : *present) {
    if (!names.count(name)) return false;
  }
  return true;
}

// After emptying: a chosen item that is still there did not go. For a bin
// folder chosen as a whole, any "$R" item left in it counts.
bool survived(const BinItem& item) {
  if (item.below_bin.size() >= 2) return exists(item.path.win32);
  if (!exists(item.path.win32)) return false;
  if (item.below_bin.size() == 1) {
    auto left = listed_items(item.path.win32);
    return !left || !left->empty();
  }
  bool left = false;
  platform::WalkVisitor v;
  v.entry = [&left](const platform::WalkEntry& e) {
    if (e.depth == 2) {
      std::string name = platform::to_utf8(e.name);
      if (name.size() > 2 && (name.starts_with("$R") || name.starts_with("$r"))) left = true;
      return platform::WalkStep::skip;
    }
    return platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions o;
  o.max_depth = 2;
  platform::walk(item.path.win32, v, o);
  return left;
}

// The item was judged with no link on its way: it must still open there,
// and it goes through the held walk like any removal.
std::optional<std::string> remove_directly(const std::wstring& win32) {
  platform::RemovalOptions within;
  within.judged_root = std::filesystem::path(platform::display_form(win32));
  if (auto f = platform::remove_tree(win32, within)) return f->text;
  return std::nullopt;
}

}  // namespace

SplitPaths split_recycle_bin_paths(const std::vector<std::string>& paths) {
  SplitPaths out;
  std::map<std::string, BinGroup> groups;
  for (const auto& given : paths) {
    CanonicalPath p = canonical_path(given);
    std::size_t root = p.usable() ? root_length(p.lowered) : std::string_view::npos;
    bool in_bin = root != std::string_view::npos && p.lowered.compare(root, 13, "\\$recycle.bin") == 0 &&
                  (p.lowered.size() == root + 13 || p.lowered[root + 13] == '\\');
    if (!in_bin) {
      out.ordinary.push_back(given);
      continue;
    }
    BinItem item{given, p, split_components(std::string_view(p.lowered).substr(root + 13))};
    ++out.bin_item_count;
    if (root != 2) {
      out.without_drive.push_back(std::move(item));
      continue;
    }
    std::string key =
        std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p.canonical[0])))) + ":\\";
    auto& g = groups[key];
    g.root = key;
    g.items.push_back(std::move(item));
  }
  for (auto& [root, g] : groups) out.groups.push_back(std::move(g));
  return out;
}

std::vector<FileDeleteResult> delete_recycle_bin_group(
    const BinGroup& group, std::uint32_t cluster,
    const std::function<Result<void>(const std::string& root)>& empty_recycle_bin) {
  std::vector<FileDeleteResult> results;
  for (const auto& item : group.items) {
    FileDeleteResult r;
    r.path = item.given;
    r.logical_size = logical_size_of(item.path.win32);
    r.physical_size = round_to_clusters(r.logical_size, cluster);
    results.push_back(std::move(r));
  }
  if (covers_whole_bin(group)) {
    auto emptied = empty_recycle_bin(group.root);
    if (!emptied) {
      g_log.warn("Shell API 清空回收站失败 ({}): {}", group.root, emptied.error());
      for (auto& r : results)
        r.failure_reason = DeleteFailureReason::other("清空回收站失败 (" + group.root + "): " + emptied.error());
      return results;
    }
    g_log.info("Shell API 清空回收站成功: {}", group.root);
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (survived(group.items[i])) {
        g_log.warn("清空回收站后该项仍然存在: {}", results[i].path);
        results[i].failure_reason = DeleteFailureReason::other("清空回收站后该项仍未删除");
      } else {
        results[i].success = true;
      }
    }
    return results;
  }
  // Only some items were chosen: emptying the bin would destroy the others.
  g_log.info("回收站仅部分选中，逐项删除: {}", group.root);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& item = group.items[i];
    auto failure = remove_directly(item.path.win32);
    if (!failure && item.below_bin.size() == 2 && starts_with_r(item.below_bin[1])) {
      std::wstring twin = item.path.win32;
      auto cut = twin.find_last_of(L'\\');
      twin[cut + 2] = L'I';
      if (auto twin_failure = remove_directly(twin))
        g_log.warn("删除回收站信息文件失败: {} - {}", platform::to_utf8(twin), *twin_failure);
    }
    if (failure) {
      g_log.warn("删除回收站项目失败: {} - {}", results[i].path, *failure);
      results[i].failure_reason = DeleteFailureReason::other("删除回收站项目失败: " + *failure);
    } else {
      results[i].success = true;
    }
  }
  return results;
}

}  // namespace marsolin::cleaner
