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
#include "platform/held_walk.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::scanner {
namespace {

namespace fs = std::filesystem;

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
  auto failed = [&result](std::wstring_view at, const std::string& why) {
    ++result.failed_count;
    if (result.errors.size() < k_max_cleanup_errors) result.errors.push_back(platform::to_utf8(at) + ": " + why);
  };
  // Deleted through the held walk, each entry as it is reached (a folder
  // after what is in it); the folder itself stays.
  auto remove = [&](const platform::HeldEntry& e) -> unsigned long {
    // What lies inside is judged too: a folder can hold a profile's hive or a sealed place.
    auto judged = cleaner::judge_path(platform::to_utf8(e.path), cleaner::JudgeOperation::empty_contents, places);
    if (!judged.passed()) {
      failed(e.path, "受保护的位置（" + *judged.refusal + "）");
      return 0;
    }
    if (unsigned long code = platform::delete_held(e.handle)) {
      failed(e.path, platform::os_error_text(code));
      return 0;
    }
    ++result.deleted_count;
    if (!e.link && !(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) result.freed_size += e.size;
    return 0;
  };
  platform::HeldVisitor visitor;
  visitor.entry = [&](const platform::HeldEntry& e) -> unsigned long {
    const bool folder = !e.link && (e.attributes & FILE_ATTRIBUTE_DIRECTORY);
    return e.depth == 0 || folder ? 0 : remove(e);
  };
  visitor.leave = [&](const platform::HeldEntry& e) -> unsigned long { return e.depth == 0 ? 0 : remove(e); };
  visitor.failure = [&](const platform::WalkFailure& f) {
    failed(f.path.native(), f.text);
    return platform::WalkStep::skip;
  };
  auto judged_root = cleaner::judge_path(path, cleaner::JudgeOperation::empty_contents, places);
  if (auto failure = platform::walk_held(root, visitor, cleaner::removal_within(judged_root, services))) {
    failed(failure->path.native(), failure->text);
  }
  return result;
}

}  // namespace marsolin::scanner
