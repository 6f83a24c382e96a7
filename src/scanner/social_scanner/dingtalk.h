#pragma once
// The DingTalk scanner: its account folders under three fixed bases and its
// Documents folder.
#include <string_view>
#include <vector>

#include "scanner/social_scanner/social_core.h"

namespace marsolin::scanner::social {

inline constexpr std::string_view k_dingtalk_app = "钉钉";

std::vector<ScanTarget> scan_dingtalk(const SocialScanner& scanner);

}  // namespace marsolin::scanner::social
