#include "scanner/social_scanner/dingtalk.h"

#include "core/log.h"
#include "scanner/social_scanner/chat_paths.h"

namespace marsolin::scanner::social {
namespace {

const diag::Logger k_log("varnwick_lib::scanner::social_scanner::dingtalk");

}  // namespace

std::vector<ScanTarget> scan_dingtalk(const SocialScanner& scanner) {
  using C = SocialCategoryId;
  std::vector<ScanTarget> targets;
  for (const auto& base : {join_text(scanner.app_data, "DingTalk"), join_text(scanner.local_app_data, "DingTalk"),
                           join_text(scanner.app_data, "Alibaba\\DingTalk")}) {
    if (!is_directory_followed(base)) continue;
    k_log.info("发现钉钉目录: {}", text_of(base));
    for (const auto& account : plain_subfolders(base)) {
      for (const auto& [rel, hint] :
           std::initializer_list<std::pair<std::string_view, C>>{{"Image", C::image_video},
                                                                 {"Video", C::image_video},
                                                                 {"File", C::file_transfer},
                                                                 {"Cache", C::temp_cache},
                                                                 {"storage", C::temp_cache},
                                                                 {"cache", C::temp_cache},
                                                                 {"Database", C::chat_database}}) {
        add_scan_target(targets, k_dingtalk_app, join(account, rel), hint);
      }
    }
  }
  add_scan_target(targets, k_dingtalk_app, join_text(scanner.documents, "DingTalk"), C::file_transfer);
  return targets;
}

}  // namespace marsolin::scanner::social
