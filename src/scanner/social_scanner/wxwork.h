#pragma once
// The WXWork scanner: account folders under six bases (Documents, moved or
// not, and AppData) and the data of its packaged (Store) edition; and the
// lookup of Store packages that the other scanners share.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/social_scanner/social_core.h"

namespace marsolin::scanner::social {

inline constexpr std::string_view k_wxwork_app = "企业微信";

// The real folders in `local_app_data`\Packages whose family name has a
// segment (split at "." and "_") equal to one of the keywords, or whose
// package name (before the "_") is one, letter case ignored; in listing order.
std::vector<std::filesystem::path> find_store_packages(const std::string& local_app_data,
                                                       std::initializer_list<std::string_view> keywords);

std::vector<ScanTarget> scan_wxwork(const SocialScanner& scanner);

}  // namespace marsolin::scanner::social
