#pragma once
// The Feishu scanner: Feishu's and Lark's account folders in roaming
// AppData, LarkShell's storage and the Documents folder. Lark's folders
// carry the name "Lark"; the program is reported as Feishu either way.
#include <filesystem>
#include <string_view>
#include <vector>

#include "scanner/social_scanner/social_core.h"

namespace marsolin::scanner::social {

inline constexpr std::string_view k_feishu_app = "飞书";
inline constexpr std::string_view k_lark_app = "Lark";

void add_feishu_account_targets(const std::filesystem::path& base, std::string_view app_name,
                                std::vector<ScanTarget>& targets);

std::vector<ScanTarget> scan_feishu(const SocialScanner& scanner);

}  // namespace marsolin::scanner::social
