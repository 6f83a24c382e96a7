#include "scanner/junk/recycle_bin.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "core/log.h"
#include "core/parallel.h"
#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/links.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/user_sid.h"
#include "platform/walk.h"
#include "scanner/junk/category_roots.h"

namespace marsolin::scanner::junk {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::recycle_bin");

using platform::ascii_lower;

struct MetaFile {
  std::wstring path;
  std::wstring suffix;
};

}  // namespace

const std::optional<std::string>& current_user_sid() { return platform::current_user_sid(); }

std::optional<RecycleInfo> parse_recycle_info_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  return parse_recycle_info(*bytes);
}

void scan_recycle_bin_of(const std::string& sid, const std::vector<char>& drives, CleanupCategory code,
                         CategoryResult& result) {
  std::vector<JunkFile> items;
  std::mutex items_lock;
  for (char letter : drives) {
    std::wstring folder = std::wstring(1, static_cast<wchar_t>(letter)) + L":\\$Recycle.Bin\\" + platform::to_wide(sid);
    std::vector<MetaFile> metas;
    std::map<std::string, bool> item_is_dir;
    auto listed = platform::list_folder(folder, [&](const platform::WalkEntry& e) {
      std::wstring name(e.name);
      if (name.size() <= 2) return platform::WalkStep::enter;
      if (name.starts_with(L"$I")) {
        metas.push_back({folder + L"\\" + name, name.substr(2)});
      } else if (name.starts_with(L"$R")) {
        item_is_dir[ascii_lower(platform::to_utf8(name.substr(2)))] = e.is_dir();
      }
      return platform::WalkStep::enter;
    });
    if (listed.failure && listed.failure->kind == platform::WalkFailureKind::open) {
      g_log.debug("无法读取回收站目录 {}: {}", platform::to_utf8(folder), listed.failure->text);
      continue;
    }

    tasks::parallel_for(metas.size(), [&](std::size_t i) {
      const auto& m = metas[i];
      auto found = item_is_dir.find(ascii_lower(platform::to_utf8(m.suffix)));
      if (found == item_is_dir.end()) return;
      auto info = parse_recycle_info_file(std::filesystem::path(m.path));
      if (!info) return;
      JunkFile f;
      f.path = platform::to_utf8(folder + L"\\$R" + m.suffix);
      auto cut = info->original_path.find_last_of("\\/");
      std::string last = cut == std::string::npos ? info->original_path : info->original_path.substr(cut + 1);
      f.name = last.empty() ? info->original_path : last;
      f.size = info->size;
      f.original_path = info->original_path;
      f.modified_time = info->deleted_time;
      f.is_dir = found->second;
      f.category = code;
      std::lock_guard guard(items_lock);
      items.push_back(std::move(f));
    });
  }
  std::sort(items.begin(), items.end(), [](const JunkFile& a, const JunkFile& b) { return a.path < b.path; });
  for (auto& f : items) result.add(std::move(f));
}

void scan_recycle_bin(CleanupCategory code, CategoryResult& result) {
  const auto& sid = current_user_sid();
  if (!sid) {
    g_log.warn("无法获取当前用户 SID，跳过回收站扫描");
    return;
  }
  std::vector<char> drives;
  for (char l = 'A'; l <= 'Z'; ++l) {
    if (drive_root_exists(l)) drives.push_back(l);
  }
  scan_recycle_bin_of(*sid, drives, code, result);
}

bool is_current_user_recycle_item(std::string_view path) {
  const auto& sid = current_user_sid();
  return sid && is_recycle_item_of(path, *sid);
}

}  // namespace marsolin::scanner::junk
