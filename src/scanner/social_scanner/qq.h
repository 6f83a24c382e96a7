#pragma once
// The classic QQ scanner: "Tencent Files" folders of one folder per account,
// from the registry, the Documents folders, beside QQ's install folders and
// by a bounded search of the drives; and the probe for QQ's install folders
// that the NTQQ scanner shares.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/social_scanner/social_core.h"

namespace marsolin::scanner::social {

inline constexpr std::string_view k_qq_app = "QQ";

bool looks_like_qq_install_dir(const std::filesystem::path& folder);
bool is_qq_account_dir(const std::filesystem::path& folder);
// The folders one level below the usual install bases of each drive that
// look like QQ's, sorted by path, each once.
std::vector<std::filesystem::path> find_qq_install_dirs(const std::vector<std::string>& drive_roots);

// The account's known sub-folders; its "nt_qq" goes to the NTQQ scanner.
void scan_qq_account(const std::filesystem::path& account, std::vector<ScanTarget>& targets);

std::vector<ScanTarget> scan_qq(const SocialScanner& scanner);

}  // namespace marsolin::scanner::social
