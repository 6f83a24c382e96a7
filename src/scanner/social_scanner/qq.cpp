#include "scanner/social_scanner/qq.h"

#include <algorithm>
#include <optional>

#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/path_list.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/social_scanner/chat_paths.h"
#include "scanner/social_scanner/ntqq.h"
#include "scanner/social_scanner/wechat.h"

namespace marsolin::scanner::social {
namespace {

namespace fs = std::filesystem;
using C = SocialCategoryId;

const diag::Logger k_log("varnwick_lib::scanner::social_scanner::qq");

constexpr std::string_view k_data_root_name = "Tencent Files";

// PersonalFolder when it exists, else "Tencent Files" beside the install
// folder as written.
std::optional<std::string> registry_data_root(const SocialScanner& scanner) {
  auto key = open_chat_key(scanner, L"Software\\Tencent\\QQ");
  if (!key) return std::nullopt;
  if (auto personal = registry_text(*key, L"PersonalFolder")) {
    if (!personal->empty() && platform::path_exists(path_of_text(*personal))) return personal;
  }
  if (auto install = registry_text(*key, L"Install")) {
    if (auto parent = parent_of(path_of_text(*install))) {
      auto beside = join(*parent, k_data_root_name);
      if (platform::path_exists(beside)) return text_of(beside);
    }
  }
  return std::nullopt;
}

// A data folder beside an install folder: it holds "nt_qq" or a real
// sub-folder that is an account.
bool holds_qq_data(const fs::path& folder) {
  if (!is_directory_followed(folder)) return false;
  if (is_directory_followed(join(folder, "nt_qq"))) return true;
  bool found = false;
  (void)platform::list_folder(folder, [&](const platform::WalkEntry& e) {
    if (e.is_dir() && is_qq_account_dir(e.fs_path())) {
      found = true;
      return platform::WalkStep::stop;
    }
    return platform::WalkStep::enter;
  });
  return found;
}

bool is_skipped_account_name(const std::string& name) {
  if (same_ascii_nocase(name, "global") || same_ascii_nocase(name, "all users")) return true;
  return !name.empty() && name.front() == '.';
}

}  // namespace

bool looks_like_qq_install_dir(const fs::path& folder) {
  auto wide = folder.filename().native();
  std::string name = name_of(folder);
  if (platform::to_wide(name) == wide && platform::lower_full(name).find("qq") != std::string::npos) return true;
  for (std::string_view exe : {"QQ.exe", "QQScLauncher.exe", "QQUninst.exe", "PCQQ2021.exe"}) {
    if (platform::is_plain_file(join(folder, exe))) return true;
  }
  return false;
}

bool is_qq_account_dir(const fs::path& folder) {
  for (std::string_view marker : {"Msg", "Msg2", "FileRecv", "Image", "Database", "nt_qq"}) {
    if (is_directory_followed(join(folder, marker))) return true;
  }
  return false;
}

std::vector<fs::path> find_qq_install_dirs(const std::vector<std::string>& drive_roots) {
  std::vector<fs::path> out;
  for (const auto& drive : drive_roots) {
    for (std::string_view base : {"Program Files\\Tencent", "Program Files (x86)\\Tencent", "Program Files",
                                  "Program Files (x86)", "software", "Programs"}) {
      auto b = join(path_of_text(drive), base);
      if (!is_directory_followed(b)) continue;
      if (looks_like_qq_install_dir(b)) out.push_back(b);
      for (const auto& sub : plain_subfolders(b)) {
        if (looks_like_qq_install_dir(sub)) out.push_back(sub);
      }
    }
  }
  std::stable_sort(out.begin(), out.end());
  platform::dedup_by_path(out);
  return out;
}

void scan_qq_account(const fs::path& account, std::vector<ScanTarget>& targets) {
  auto add_all = [&](std::initializer_list<std::string_view> rels, C hint) {
    for (auto rel : rels) add_scan_target(targets, k_qq_app, join(account, rel), hint);
  };
  add_all({"Msg", "Msg2", "Database", "History", "MsgDb"}, C::chat_database);
  add_all({"Image", "Video", "Audio", "Ptt", "QQImage"}, C::image_video);
  add_all({"FileRecv", "File", "MsgAttach"}, C::file_transfer);
  add_all({"Cache", "Temp", "Thumb", "Log", "Logs"}, C::temp_cache);
  auto nt = join(account, "nt_qq");
  if (is_directory_followed(nt)) {
    k_log.info("  QQ账号内 NTQQ 数据: {}", text_of(nt));
    scan_ntqq_dir(nt, targets);
  }
}

std::vector<ScanTarget> scan_qq(const SocialScanner& scanner) {
  std::vector<fs::path> roots;
  if (auto answer = registry_data_root(scanner)) {
    k_log.info("QQ 注册表路径: {}", *answer);
    push_unique_dir(roots, path_of_text(*answer));
  }

  push_unique_dir(roots, join_text(scanner.documents, k_data_root_name));
  if (scanner.documents != scanner.user_documents) {
    push_unique_dir(roots, join_text(scanner.user_documents, k_data_root_name));
  }

  std::vector<fs::path> installs;
  auto add_install = [&](const fs::path& dir) {
    if (auto parent = parent_of(dir)) installs.push_back(*parent);
    installs.push_back(dir);
  };
  if (auto key = open_chat_key(scanner, L"Software\\Tencent\\QQ")) {
    for (const wchar_t* name : {L"Install", L"InstallPath", L"InstallDir"}) {
      auto value = registry_text(*key, name);
      if (!value) continue;
      auto dir = unquote_install_value(*value);
      if (!dir.empty() && is_directory_followed(path_of_text(dir))) add_install(path_of_text(dir));
    }
  }
  for (const auto& dir : find_qq_install_dirs(scanner.drive_roots)) add_install(dir);
  std::vector<fs::path> data_dirs;
  for (const auto& dir : installs) {
    for (std::string_view rel : {"data", "Tencent Files", "data\\Tencent Files"}) {
      auto j = join(dir, rel);
      if (!holds_qq_data(j)) continue;
      if (std::find(data_dirs.begin(), data_dirs.end(), j) == data_dirs.end()) data_dirs.push_back(j);
    }
  }
  for (const auto& dir : data_dirs) {
    k_log.info("QQ 安装目录旁数据目录: {}", text_of(dir));
    push_unique_dir(roots, dir);
  }

  std::vector<fs::path> found;
  for (const auto& drive : scanner.drive_roots) {
    fs::path root = path_of_text(drive);
    for (std::string_view candidate : {"", "Users", "Documents", "Data", "software", "Programs", "downloads"}) {
      fs::path base = candidate.empty() ? root : join(root, candidate);
      if (!is_directory_followed(base)) continue;
      for (const auto& sub : cached_subdirectories(scanner, base)) {
        if (candidate.empty() && is_system_folder_name(sub)) continue;
        if (platform::lower_full(name_of(sub)) == "tencent files") {
          k_log.info("全盘搜索发现QQ目录: {}", text_of(sub));
          found.push_back(sub);
        } else if (auto hit = find_dir_named(scanner, sub, k_data_root_name)) {
          k_log.info("全盘搜索发现QQ目录: {}", text_of(*hit));
          found.push_back(*hit);
        }
      }
    }
  }
  for (const auto& f : found) push_unique_dir(roots, f);

  std::vector<ScanTarget> targets;
  for (const auto& root : roots) {
    k_log.info("发现QQ目录: {}", text_of(root));
    if (is_qq_account_dir(root)) {
      scan_qq_account(root, targets);
      continue;
    }
    for (const auto& account : plain_subfolders(root)) {
      std::string name = name_of(account);
      if (is_skipped_account_name(name) || !is_qq_account_dir(account)) continue;
      k_log.info("  QQ用户: {}", name);
      scan_qq_account(account, targets);
    }
  }

  const fs::path roaming = join_text(scanner.app_data, "Tencent\\QQ");
  for (auto rel : {"Temp", "Cache", "Logs"}) add_scan_target(targets, k_qq_app, join(roaming, rel), C::temp_cache);
  return targets;
}

}  // namespace marsolin::scanner::social
