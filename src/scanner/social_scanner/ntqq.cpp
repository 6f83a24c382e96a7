#include "scanner/social_scanner/ntqq.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "platform/files.h"
#include "scanner/social_scanner/chat_paths.h"
#include "scanner/social_scanner/qq.h"

namespace marsolin::scanner::social {
namespace {

namespace fs = std::filesystem;
using C = SocialCategoryId;

const diag::Logger k_log("varnwick_lib::scanner::social_scanner::ntqq");

void add(std::vector<ScanTarget>& targets, const fs::path& base, std::string_view rel, C hint) {
  add_scan_target(targets, k_ntqq_app, join(base, rel), hint);
}

// The NTQQ folders a registry value names: the first of PersonalPath,
// DataPath, PersonalFolder that is set and exists decides.
std::optional<fs::path> registry_data_folder(const SocialScanner& scanner) {
  auto key = open_chat_key(scanner, L"Software\\Tencent\\QQNT");
  if (!key) return std::nullopt;
  for (const wchar_t* name : {L"PersonalPath", L"DataPath", L"PersonalFolder"}) {
    auto value = registry_text(*key, name);
    if (!value || value->empty()) continue;
    fs::path p = path_of_text(*value);
    if (platform::path_exists(p)) return p;
  }
  return std::nullopt;
}

}  // namespace

bool is_ntqq_account_dir(const fs::path& folder) {
  for (std::string_view marker : {"nt_data", "nt_db", "nt_msg"}) {
    if (is_directory_followed(join(folder, marker))) return true;
  }
  return false;
}

void add_ntqq_account_targets(const fs::path& account, std::vector<ScanTarget>& targets) {
  if (is_directory_followed(join(account, "nt_data"))) {
    auto data = join(account, "nt_data");
    for (auto rel : {"Pic", "Video", "Ptt"}) add(targets, data, rel, C::image_video);
    add(targets, data, "File", C::file_transfer);
    for (auto rel :
         {"Emoji", "PokeFace", "Skin", "ntnnModel", "onlineStatus", "msf", "Log", "Login", "mmkv", "search"}) {
      add(targets, data, rel, C::temp_cache);
    }
  }
  add(targets, account, "nt_msg", C::chat_database);
  add(targets, account, "nt_db", C::chat_database);
  add(targets, account, "nt_temp", C::temp_cache);
}

void scan_ntqq_root(const fs::path& root, std::vector<ScanTarget>& targets) {
  for (const auto& child : plain_subfolders(root)) {
    std::string name = name_of(child);
    if (!name.empty() && name.front() == '.') continue;
    if (same_ascii_nocase(name, "global")) {
      k_log.info("  NTQQ全局目录: {}", name);
      add_ntqq_account_targets(child, targets);
    } else if (is_ntqq_account_dir(child)) {
      k_log.info("  NTQQ用户目录: {}", name);
      add_ntqq_account_targets(child, targets);
    } else {
      std::optional<fs::path> nested;
      if (same_ascii_nocase(name, "nt_qq")) {
        nested = child;
      } else if (is_directory_followed(join(child, "nt_qq"))) {
        nested = join(child, "nt_qq");
      }
      if (nested) {
        k_log.info("  NTQQ嵌套数据: {}", text_of(*nested));
        scan_ntqq_dir(*nested, targets);
      }
    }
  }
}

void scan_ntqq_dir(const fs::path& folder, std::vector<ScanTarget>& targets) {
  if (is_ntqq_account_dir(folder)) {
    add_ntqq_account_targets(folder, targets);
    if (is_directory_followed(join(folder, "nt_qq"))) scan_ntqq_root(join(folder, "nt_qq"), targets);
  } else {
    scan_ntqq_root(folder, targets);
  }
}

std::vector<ScanTarget> scan_ntqq(const SocialScanner& scanner) {
  std::vector<ScanTarget> targets;
  const fs::path default_dir = join_text(scanner.local_app_data, "Tencent\\QQ\\nt_qq");
  if (is_directory_followed(default_dir)) {
    k_log.info("发现NTQQ目录: {}", text_of(default_dir));
    scan_ntqq_dir(default_dir, targets);
  }

  if (auto custom = registry_data_folder(scanner)) {
    // A value naming a file ends the search for a custom folder.
    if (is_directory_followed(*custom) && *custom != default_dir) {
      k_log.info("发现NTQQ自定义目录: {}", text_of(*custom));
      scan_ntqq_dir(*custom, targets);
    }
  }

  std::vector<fs::path> installs;
  auto add_install = [&](const fs::path& dir) {
    if (auto parent = parent_of(dir)) installs.push_back(*parent);
    installs.push_back(dir);
  };
  for (const wchar_t* subkey : {L"Software\\Tencent\\QQNT", L"Software\\Tencent\\QQ"}) {
    auto key = open_chat_key(scanner, subkey);
    if (!key) continue;
    for (const wchar_t* name : {L"Install", L"InstallPath", L"InstallDir"}) {
      auto value = registry_text(*key, name);
      if (!value) continue;
      fs::path dir = path_of_text(unquote_install_value(*value));
      if (is_directory_followed(dir)) add_install(dir);
    }
  }
  for (const auto& dir : find_qq_install_dirs(scanner.drive_roots)) add_install(dir);

  std::vector<fs::path> found;
  auto note = [&](const fs::path& p) {
    if (std::find(found.begin(), found.end(), p) == found.end()) found.push_back(p);
  };
  for (const auto& dir : installs) {
    for (std::string_view rel : {"nt_qq", "data\\nt_qq"}) {
      auto candidate = join(dir, rel);
      if (!is_directory_followed(candidate)) continue;
      if (std::find(found.begin(), found.end(), candidate) != found.end()) continue;
      found.push_back(candidate);
      if (rel == "data\\nt_qq") note(join(dir, "data"));
    }
  }
  for (const auto& dir : found) {
    if (dir == default_dir) continue;
    k_log.info("发现NTQQ安装目录旁数据目录: {}", text_of(dir));
    scan_ntqq_dir(dir, targets);
  }

  const fs::path qq_local = join_text(scanner.local_app_data, "Tencent\\QQ");
  for (auto rel : {"Cache", "Temp", "Logs", "WebCache"}) add(targets, qq_local, rel, C::temp_cache);
  return targets;
}

}  // namespace marsolin::scanner::social
