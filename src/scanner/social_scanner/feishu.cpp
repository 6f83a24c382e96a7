#include "scanner/social_scanner/feishu.h"

#include "core/log.h"
#include "platform/files.h"
#include "scanner/social_scanner/chat_paths.h"

namespace marsolin::scanner::social {
namespace {

namespace fs = std::filesystem;
using C = SocialCategoryId;

const diag::Logger k_log("varnwick_lib::scanner::social_scanner::feishu");

}  // namespace

void add_feishu_account_targets(const fs::path& base, std::string_view app_name, std::vector<ScanTarget>& targets) {
  for (const auto& account : plain_subfolders(base)) {
    add_scan_target(targets, app_name, join(account, "Image"), C::image_video);
    add_scan_target(targets, app_name, join(account, "File"), C::file_transfer);
    add_scan_target(targets, app_name, join(account, "Cache"), C::temp_cache);
    add_scan_target(targets, app_name, join(account, "sdk_storage"), C::temp_cache);
    add_scan_target(targets, app_name, join(account, "file_storage"), C::file_transfer);
  }
}

std::vector<ScanTarget> scan_feishu(const SocialScanner& scanner) {
  std::vector<ScanTarget> targets;
  auto feishu = join_text(scanner.app_data, "feishu");
  if (platform::path_exists(feishu)) {
    k_log.info("发现飞书目录: {}", text_of(feishu));
    add_feishu_account_targets(feishu, k_feishu_app, targets);
  }
  auto shell = join_text(scanner.app_data, "LarkShell");
  if (platform::path_exists(shell)) {
    k_log.info("发现LarkShell目录: {}", text_of(shell));
    add_scan_target(targets, k_feishu_app, join(shell, "sdk_storage"), C::temp_cache);
    add_scan_target(targets, k_feishu_app, join(shell, "file_storage"), C::file_transfer);
  }
  auto lark = join_text(scanner.app_data, "Lark");
  if (platform::path_exists(lark)) {
    k_log.info("发现Lark目录: {}", text_of(lark));
    add_feishu_account_targets(lark, k_lark_app, targets);
  }
  add_scan_target(targets, k_feishu_app, join_text(scanner.documents, "Feishu"), C::file_transfer);
  return targets;
}

}  // namespace marsolin::scanner::social
