#include "scanner/social_scanner/wxwork.h"

#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "scanner/social_scanner/chat_paths.h"

namespace marsolin::scanner::social {
namespace {

namespace fs = std::filesystem;
using C = SocialCategoryId;

const diag::Logger k_log("varnwick_lib::scanner::social_scanner::wxwork");

// A keyword is a whole segment of the family name (split at "." and "_"),
// or the package name itself (all before the publisher's "_id"), so "line"
// and "naver.linewin8" take "NAVER.LINEwin8_…" but "Lineage2_…",
// "LinearX.…" or "Contoso.OnlineMeeting_…" are not LINE.
bool family_name_matches(std::string_view lower_name, std::string_view keyword) {
  if (lower_name.substr(0, lower_name.find('_')) == keyword) return true;
  std::size_t start = 0;
  for (;;) {
    auto end = lower_name.find_first_of("._", start);
    if (lower_name.substr(start, end - start) == keyword) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

std::vector<fs::path> find_store_packages(const std::string& local_app_data,
                                          std::initializer_list<std::string_view> keywords) {
  std::vector<std::string> lowered;
  for (auto k : keywords) lowered.push_back(platform::lower_full(k));
  std::vector<fs::path> out;
  for (const auto& package : plain_subfolders(join_text(local_app_data, "Packages"))) {
    std::string name = platform::lower_full(name_of(package));
    for (const auto& k : lowered) {
      if (!k.empty() && family_name_matches(name, k)) {
        out.push_back(package);
        break;
      }
    }
  }
  return out;
}

std::vector<ScanTarget> scan_wxwork(const SocialScanner& scanner) {
  std::vector<ScanTarget> targets;
  auto add = [&](const fs::path& base, std::string_view rel, C hint) {
    add_scan_target(targets, k_wxwork_app, join(base, rel), hint);
  };
  for (const auto& base :
       {join_text(scanner.documents, "WXWork"), join_text(scanner.user_documents, "WXWork"),
        join_text(scanner.app_data, "WXWork"), join_text(scanner.local_app_data, "WXWork"),
        join_text(scanner.app_data, "Tencent\\WXWork"), join_text(scanner.local_app_data, "Tencent\\WXWork")}) {
    if (!platform::path_exists(base)) continue;
    k_log.info("发现企业微信目录: {}", text_of(base));
    for (const auto& account : plain_subfolders(base)) {
      auto cache = join(account, "Cache");
      if (is_directory_followed(cache)) {
        add(cache, "Image", C::image_video);
        add(cache, "Video", C::image_video);
        add(cache, "File", C::file_transfer);
      }
      for (auto rel : {"Image", "Video", "Media"}) add(account, rel, C::image_video);
      for (auto rel : {"File", "FileStorage", "MsgAttach", "FileRecv"}) add(account, rel, C::file_transfer);
      for (auto rel : {"Temp", "Logs", "Log", "WebView", "CacheData"}) add(account, rel, C::temp_cache);
      add(account, "Msg", C::chat_database);
    }
  }
  for (const auto& package : find_store_packages(scanner.local_app_data, {"wxwork", "wecom", "wechatwork"})) {
    for (auto rel : {"LocalCache\\Cache", "LocalCache\\Code Cache", "LocalCache\\GPUCache", "LocalState\\Cache",
                     "LocalState\\Media", "LocalState\\FileStorage"}) {
      add(package, rel, C::temp_cache);
    }
  }
  return targets;
}

}  // namespace marsolin::scanner::social
