#pragma once
// The NTQQ scanner: "nt_qq" folders of one folder per account (nt_data,
// nt_db, nt_msg) and a shared "global", found in Local AppData, through
// NTQQ's registry settings and beside QQ's install folders.
#include <filesystem>
#include <string_view>
#include <vector>

#include "scanner/social_scanner/social_core.h"

namespace marsolin::scanner::social {

inline constexpr std::string_view k_ntqq_app = "NTQQ";

bool is_ntqq_account_dir(const std::filesystem::path& folder);
void add_ntqq_account_targets(const std::filesystem::path& account, std::vector<ScanTarget>& targets);
// The accounts among the root's real sub-folders ("global" included, dot
// names skipped, nested "nt_qq" folders followed).
void scan_ntqq_root(const std::filesystem::path& root, std::vector<ScanTarget>& targets);
// An account folder or a folder holding accounts.
void scan_ntqq_dir(const std::filesystem::path& folder, std::vector<ScanTarget>& targets);

std::vector<ScanTarget> scan_ntqq(const SocialScanner& scanner);

}  // namespace marsolin::scanner::social
