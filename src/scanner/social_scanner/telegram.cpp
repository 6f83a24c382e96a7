#include "scanner/social_scanner/telegram.h"

#include <algorithm>
#include <filesystem>

#include "core/log.h"
#include "core/trim.h"
#include "core/utf8.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/path_list.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/social_scanner/chat_paths.h"
#include "scanner/social_scanner/wxwork.h"

namespace marsolin::scanner::social {
namespace {

namespace fs = std::filesystem;
using C = SocialCategoryId;

const diag::Logger k_log("varnwick_lib::scanner::social_scanner::telegram");

// A tdata folder that holds account data: a database, a cache, key_datas
// or user_data.
bool tdata_has_marker(const fs::path& tdata) {
  bool found = false;
  (void)platform::list_folder(tdata, [&](const platform::WalkEntry& e) {
    std::string name = platform::lower_full(e.utf8_name());
    if (name.ends_with(".db") || name.find("cache") != std::string::npos || name == "key_datas" ||
        name == "user_data") {
      found = true;
      return platform::WalkStep::stop;
    }
    return platform::WalkStep::enter;
  });
  return found;
}

std::vector<fs::path> registry_folders(const SocialScanner& scanner) {
  std::vector<fs::path> out;
  if (auto command = chat_registry_text(scanner, L"Software\\Classes\\tg\\shell\\open\\command", L"")) {
    if (auto program = command_program(*command)) {
      if (auto parent = parent_of(path_of_text(*program))) out.push_back(*parent);
    }
  }
  if (auto uninstall = open_chat_key(scanner, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")) {
    auto names = uninstall->subkey_names(platform::OddEntries::skip);
    for (const auto& name : names ? *names : std::vector<std::wstring>{}) {
      auto entry = platform::RegKey::open(uninstall->get(), name, KEY_READ);
      if (!entry) continue;
      std::string display = platform::lower_full(registry_text(*entry, L"DisplayName").value_or(""));
      if (display.find("telegram") == std::string::npos) continue;
      std::string location = registry_text(*entry, L"InstallLocation").value_or("");
      while (!location.empty() && location.back() == '\\') location.pop_back();
      if (!location.empty()) out.push_back(path_of_text(location));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> command_program(std::string_view command) {
  if (command.starts_with('"')) {
    command.remove_prefix(1);
    return std::string(command.substr(0, command.find('"')));
  }
  std::size_t start = 0;
  while (start < command.size()) {
    std::size_t n = 0;
    if (!is_unicode_space(decode_utf8_at(command, start, n))) break;
    start += n;
  }
  std::size_t end = start;
  while (end < command.size()) {
    std::size_t n = 0;
    if (is_unicode_space(decode_utf8_at(command, end, n))) break;
    end += n;
  }
  if (end == start) return std::nullopt;
  return std::string(command.substr(start, end - start));
}

std::vector<ScanTarget> scan_telegram(const SocialScanner& scanner) {
  std::vector<fs::path> bases{join_text(scanner.app_data, "Telegram Desktop")};
  auto from_registry = registry_folders(scanner);
  if (from_registry.size() >= 2) {
    std::stable_sort(from_registry.begin(), from_registry.end());
    platform::dedup_by_path(from_registry);
  }
  for (const auto& folder : from_registry) {
    if (std::find(bases.begin(), bases.end(), folder) == bases.end()) bases.push_back(folder);
  }

  std::vector<ScanTarget> targets;
  for (const auto& base : bases) {
    if (!platform::path_exists(base)) continue;
    k_log.info("发现Telegram目录: {}", text_of(base));
    auto tdata = join(base, "tdata");
    if (!platform::path_exists(tdata) || !tdata_has_marker(tdata)) continue;
    // Appended as they are: each base's tdata is its own account store.
    targets.push_back({std::string(k_telegram_app), tdata, C::chat_database});
    auto user_data = join(tdata, "user_data");
    if (platform::path_exists(user_data)) targets.push_back({std::string(k_telegram_app), user_data, C::temp_cache});
  }

  for (const auto& package : find_store_packages(scanner.local_app_data, {"telegramdesktop", "telegram"})) {
    for (auto rel : {"LocalCache\\Cache", "LocalCache\\Temp", "LocalCache\\Code Cache",
                     "LocalCache\\Roaming\\Telegram Desktop\\Cache", "LocalCache\\Roaming\\Telegram Desktop\\Temp",
                     "LocalCache\\Roaming\\Telegram Desktop\\Code Cache"}) {
      add_scan_target(targets, k_telegram_app, join(package, rel), C::temp_cache);
    }
    add_scan_target(targets, k_telegram_app, join(package, "LocalState\\tdata"), C::chat_database);
  }
  return targets;
}

}  // namespace marsolin::scanner::social
