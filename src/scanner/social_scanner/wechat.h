#pragma once
// The WeChat scanner: where the desktop client (3.x and 4.x) keeps each
// account's data, from the registry, the Documents folder and a bounded
// search of the drives, turned into scan targets.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/social_scanner/social_core.h"

namespace marsolin::scanner::social {

inline constexpr std::string_view k_wechat_app = "微信";
inline constexpr std::uint32_t k_find_dir_limit = 20'000;

struct WeChatSavePath {
  enum class Kind { none, my_document, absolute };
  Kind kind = Kind::none;
  std::string text;  // for `absolute`
};

// What the registry says about the files folder (Weixin's key, then WeChat's).
WeChatSavePath read_wechat_save_path(const SocialScanner& scanner);

enum class WeChatAccountKind { wechat4, wechat3, neither };
WeChatAccountKind wechat_account_kind(const std::filesystem::path& folder);
bool has_wechat3_markers(const std::filesystem::path& folder);

void scan_wechat3_account(const std::filesystem::path& account, std::vector<ScanTarget>& targets);
void scan_wechat4_account(const std::filesystem::path& account, std::vector<ScanTarget>& targets);

// The first folder at most two levels below `start` (or `start` itself)
// named `name` (ASCII case ignored); gives up after 20,000 folders.
std::optional<std::filesystem::path> find_dir_named(const SocialScanner& scanner, const std::filesystem::path& start,
                                                    std::string_view name);

std::vector<ScanTarget> scan_wechat(const SocialScanner& scanner);

}  // namespace marsolin::scanner::social
