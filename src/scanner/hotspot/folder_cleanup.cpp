#include "scanner/hotspot/folder_cleanup.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cleaner/path_guard.h"
#include "cleaner/path_judge.h"
#include "cleaner/safety_constants.h"
#include "core/strfmt.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::scanner {
namespace {

namespace fs = std::filesystem;

struct Doomed {
  fs::path path;
  std::uint32_t depth = 0;
  bool folder = false;
  bool link = false;
  std::uint64_t size = 0;
};

std::vector<Doomed> collect_contents(const fs::path& root) {
  std::vector<Doomed> out;
  platform::WalkVisitor visitor;
  visitor.entry = [&](const platform::WalkEntry& e) {
    out.push_back({e.fs_path(), e.depth, e.is_dir() || e.is_dir_link(), e.is_link(), e.is_file() ? e.size : 0});
    return platform::WalkStep::enter;
  };
  visitor.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.skip_system_volume_information = false;
  platform::walk(root, visitor, options);
  std::stable_sort(out.begin(), out.end(), [](const Doomed& a, const Doomed& b) { return a.depth > b.depth; });
  return out;
}

Result<void> remove_one(const Doomed& d) {
  if (d.link) {
    if (auto failure = platform::remove_link(d.path)) return err(failure->text);
    return ok();
  }
  std::wstring target = platform::long_path_of(d.path);
  BOOL removed = d.folder ? ::RemoveDirectoryW(target.c_str()) : ::DeleteFileW(target.c_str());
  if (!removed) return err(platform::last_error_text());
  return ok();
}

}  // namespace

void to_json(Json& j, const DirectoryCleanupResult& r) {
  j = Json::object();
  j["deleted_count"] = r.deleted_count;
  j["failed_count"] = r.failed_count;
  j["freed_size"] = r.freed_size;
  j["errors"] = r.errors;
}

Result<void> check_cleanup_folder(const cleaner::CleanerServices& services, std::string_view path) {
  cleaner::CanonicalPath canonical = cleaner::canonical_path(path);
  if (canonical.problem == cleaner::PathProblem::volume_root || cleaner::is_volume_root(canonical.canonical)) {
    return err(strfmt("不能清理磁盘根目录: {}", path));
  }
  if (!canonical.usable()) return err(strfmt("路径无效: {}", path));
  auto places = cleaner::read_protected_places(services);
  auto judged = cleaner::judge_path(path, cleaner::JudgeOperation::empty_contents, places);
  if (judged.either(cleaner::is_protected_prefix) || judged.either(cleaner::is_critical_name)) {
    return err(strfmt("不能清理受保护的系统位置: {}", path));
  }
  auto users = [&](std::string_view l) {
    return cleaner::is_users_root(l, places.profiles) || cleaner::is_profile_root(l, places.profiles);
  };
  if (judged.either(users)) return err(strfmt("不能清理用户目录: {}", path));
  if (!judged.passed()) return err(strfmt("不能清理受保护的位置: {}（{}）", path, *judged.refusal));
  if (platform::is_link_path(canonical.win32)) return err(strfmt("不能清理链接指向的目录: {}", path));
  return ok();
}

Result<DirectoryCleanupResult> clear_folder_contents(const cleaner::CleanerServices& services, std::string_view path) {
  fs::path root(platform::to_wide(path));
  std::error_code ec;
  auto status = fs::status(root, ec);
  if (ec || !fs::exists(status)) return err(strfmt("目录不存在: {}", path));
  if (!fs::is_directory(status)) return err(strfmt("路径不是目录: {}", path));
  if (auto refused = check_cleanup_folder(services, path); !refused) return std::move(refused).take_error();

  DirectoryCleanupResult result;
  const auto places = cleaner::read_protected_places(services);
  for (const auto& d : collect_contents(root)) {
    // What lies inside is judged too: a folder can hold a profile's hive or a sealed place.
    auto judged =
        cleaner::judge_path(platform::to_utf8(d.path.native()), cleaner::JudgeOperation::empty_contents, places);
    auto removed = judged.passed() ? remove_one(d) : Result<void>(err("受保护的位置（" + *judged.refusal + "）"));
    if (removed) {
      ++result.deleted_count;
      result.freed_size += d.size;
    } else {
      ++result.failed_count;
      if (result.errors.size() < k_max_cleanup_errors) {
        result.errors.push_back(platform::to_utf8(d.path.native()) + ": " + removed.error());
      }
    }
  }
  return result;
}

}  // namespace marsolin::scanner
