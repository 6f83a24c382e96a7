#pragma once
// The Telegram Desktop scanner: its "tdata" folders under the default
// roaming folder and the folders named by the "tg" link handler and the
// uninstall entries, and the data of its packaged (Store) edition.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/social_scanner/social_core.h"

namespace marsolin::scanner::social {

inline constexpr std::string_view k_telegram_app = "Telegram";

// The program path of a handler's command line: the quoted part, or the
// first run without white space.
std::optional<std::string> command_program(std::string_view command);

std::vector<ScanTarget> scan_telegram(const SocialScanner& scanner);

}  // namespace marsolin::scanner::social
