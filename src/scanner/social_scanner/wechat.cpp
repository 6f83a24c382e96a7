#include "scanner/social_scanner/wechat.h"

#include <array>
#include <set>
#include <utility>

#include "core/log.h"
#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/social_scanner/chat_paths.h"

namespace marsolin::scanner::social {
namespace {

namespace fs = std::filesystem;

const diag::Logger k_log("varnwick_lib::scanner::social_scanner::wechat");

constexpr std::array<std::string_view, 2> k_data_root_names{"WeChat Files", "xwechat_files"};
constexpr std::array<std::string_view, 8> k_drive_candidates{"",     "Users",    "Data",     "Documents",
                                                             "data", "software", "Programs", "downloads"};

// "WeChat Files" or "xwechat_files" by its final name.
bool is_data_root_name(const fs::path& p) {
  auto wide = p.filename().native();
  std::string name = platform::to_utf8(wide);
  if (platform::to_wide(name) != wide || name.size() > 15) return false;  // not valid Unicode, or too long
  return same_ascii_nocase(name, "xwechat_files") || same_ascii_nocase(name, "wechat files");
}

bool is_skipped_account_name(const std::string& name) {
  for (std::string_view skipped : {"wmpf", "applet", "backup", "all users", "all_users"}) {
    if (same_ascii_nocase(name, skipped)) return true;
  }
  return !name.empty() && name.front() == '.';
}

std::optional<WeChatSavePath> save_path_of_key(const SocialScanner& scanner, const std::wstring& subkey) {
  std::string key_text = platform::to_utf8(subkey);
  auto key = platform::RegKey::open(HKEY_CURRENT_USER, scanner.registry_prefix + subkey, KEY_READ);
  if (!key) {
    k_log.debug("打开微信注册表键失败: {}", key_text);
    return std::nullopt;
  }
  auto value = key->read_text(L"FileSavePath");
  if (value) {
    if (value->empty()) {
      k_log.debug("微信 FileSavePath 为空: {}", key_text);
      return std::nullopt;
    }
    std::string text = platform::to_utf8(*value);
    std::string_view trimmed = trim_space(text);
    if (trimmed.size() == 11 && same_ascii_nocase(trimmed, "MyDocument:")) {
      k_log.info("微信 FileSavePath = MyDocument: ({})", key_text);
      return WeChatSavePath{WeChatSavePath::Kind::my_document, {}};
    }
    k_log.info("微信 FileSavePath = {} ({})", text, key_text);
    return WeChatSavePath{WeChatSavePath::Kind::absolute, text};
  }
  k_log.debug("读取微信 FileSavePath 失败({}): {}", key_text, value.error());
  auto install = key->read_text(L"InstallPath");
  if (!install) return std::nullopt;
  fs::path dir(*install);
  if (!is_directory_followed(dir)) return std::nullopt;
  std::vector<fs::path> bases{dir};
  if (auto parent = parent_of(dir)) bases.push_back(*parent);
  for (const auto& base : bases) {
    for (auto name : k_data_root_names) {
      auto candidate = join(base, name);
      if (is_directory_followed(candidate)) {
        k_log.info("微信安装目录推断数据目录: {}", text_of(candidate));
        return WeChatSavePath{WeChatSavePath::Kind::absolute, text_of(candidate)};
      }
    }
  }
  return std::nullopt;
}

void add_rows(const fs::path& account, std::vector<ScanTarget>& targets,
              std::initializer_list<std::pair<std::string_view, SocialCategoryId>> rows) {
  for (const auto& [rel, hint] : rows) add_scan_target(targets, k_wechat_app, join(account, rel), hint);
}

}  // namespace

WeChatSavePath read_wechat_save_path(const SocialScanner& scanner) {
  for (const wchar_t* subkey : {L"Software\\Tencent\\Weixin", L"Software\\Tencent\\WeChat"}) {
    if (auto answer = save_path_of_key(scanner, subkey)) return *answer;
  }
  k_log.debug("微信注册表路径未找到，使用默认路径");
  return {};
}

bool has_wechat3_markers(const fs::path& folder) {
  for (std::string_view marker : {"Msg", "FileStorage", "MicroMsg", "Image"}) {
    if (platform::path_exists(join(folder, marker))) return true;
  }
  return false;
}

WeChatAccountKind wechat_account_kind(const fs::path& folder) {
  for (const auto& sub : plain_subfolders(folder)) {
    auto wide = sub.filename().native();
    // Byte for byte: "MSG" is a 3.x folder, not 4.x's "msg".
    if (wide == L"msg" || wide == L"db_storage") return WeChatAccountKind::wechat4;
  }
  return has_wechat3_markers(folder) ? WeChatAccountKind::wechat3 : WeChatAccountKind::neither;
}

void scan_wechat3_account(const fs::path& account, std::vector<ScanTarget>& targets) {
  using C = SocialCategoryId;
  add_rows(account, targets,
           {{"Msg", C::chat_database},
            {"Msg\\Multi", C::chat_database},
            {"FileStorage\\Image", C::image_video},
            {"FileStorage\\Video", C::image_video},
            {"FileStorage\\File", C::file_transfer},
            {"FileStorage\\MsgAttach", C::file_transfer},
            {"FileStorage\\Sns", C::moments_cache},
            {"FileStorage\\Cache", C::temp_cache},
            {"FileStorage\\Temp", C::temp_cache},
            {"FileStorage\\General", C::temp_cache},
            {"FileStorage\\Thumb", C::temp_cache},
            {"FileStorage\\Web", C::temp_cache},
            {"FileStorage\\VideoCache", C::temp_cache},
            {"FileStorage\\Fav", C::temp_cache},
            {"FileStorage\\CustomEmotion", C::temp_cache},
            {"Sns", C::moments_cache},
            {"Moments", C::moments_cache},
            {"Cache", C::temp_cache},
            {"Temp", C::temp_cache},
            {"Logs", C::temp_cache},
            {"log", C::temp_cache},
            {"WebView", C::temp_cache},
            {"WMPF", C::temp_cache},
            {"Applet", C::temp_cache},
            {"WeChatAppEx", C::temp_cache}});
}

void scan_wechat4_account(const fs::path& account, std::vector<ScanTarget>& targets) {
  using C = SocialCategoryId;
  add_rows(account, targets,
           {{"db_storage", C::chat_database},
            {"msg\\file", C::file_transfer},
            {"msg\\attach", C::file_transfer},
            {"msg\\video", C::image_video},
            {"msg\\migrate", C::temp_cache},
            {"temp\\RWTemp", C::image_video},
            {"cache", C::temp_cache},
            {"temp", C::temp_cache},
            {"apm_record", C::temp_cache},
            {"resource", C::temp_cache},
            {"business\\emoticon", C::temp_cache},
            {"business\\favorite", C::temp_cache},
            {"business\\xweb", C::temp_cache},
            {"business\\xeditor", C::temp_cache},
            {"business\\InputTemp", C::temp_cache},
            {"business\\migrate", C::temp_cache},
            {"business\\sns", C::moments_cache}});
}

std::optional<fs::path> find_dir_named(const SocialScanner& scanner, const fs::path& start, std::string_view name) {
  std::vector<std::pair<fs::path, std::uint32_t>> stack{{start, 0}};
  std::uint32_t popped = 0;
  while (!stack.empty()) {
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    if (++popped > k_find_dir_limit) {
      k_log.debug("目录检查数量超限，停止在 {} 内查找 {}", text_of(start), name);
      return std::nullopt;
    }
    if (same_ascii_nocase(name_of(folder), name)) return folder;
    if (depth <= 1) {
      auto subs = cached_subdirectories(scanner, folder);
      if (depth == 0) {
        // Read ahead the ones the search lists for sure (unless a match two
        // levels down ends it early): those popped before any of them could
        // match, i.e. listed after the last one whose name matches, and
        // within the pops left.
        std::size_t first_listed = 0;
        for (std::size_t i = 0; i < subs.size(); ++i) {
          if (same_ascii_nocase(name_of(subs[i]), name)) first_listed = i + 1;
        }
        std::size_t pops_left = k_find_dir_limit - popped;
        if (subs.size() - first_listed > pops_left) first_listed = subs.size() - pops_left;
        read_ahead_subdirectories(scanner, std::span(subs).subspan(first_listed));
      }
      for (auto& sub : subs) stack.emplace_back(std::move(sub), depth + 1);
    }
  }
  return std::nullopt;
}

std::vector<ScanTarget> scan_wechat(const SocialScanner& scanner) {
  std::vector<fs::path> roots;
  auto answer = read_wechat_save_path(scanner);
  if (answer.kind == WeChatSavePath::Kind::my_document) {
    k_log.info("微信注册表路径: MyDocument: -> {}", scanner.documents);
    for (auto name : k_data_root_names) push_unique_dir(roots, join(platform::to_wide(scanner.documents), name));
  } else if (answer.kind == WeChatSavePath::Kind::absolute) {
    k_log.info("微信注册表路径(绝对): {}", answer.text);
    fs::path p(platform::to_wide(answer.text));
    if (is_directory_followed(p)) {
      if (wechat_account_kind(p) != WeChatAccountKind::neither || is_data_root_name(p)) {
        push_unique_dir(roots, p);
      } else {
        bool pushed = false;
        for (auto name : k_data_root_names) {
          auto inner = join(p, name);
          if (is_directory_followed(inner)) {
            push_unique_dir(roots, inner);
            pushed = true;
            break;
          }
        }
        if (!pushed) push_unique_dir(roots, p);
      }
    }
  }
  if (roots.empty()) {
    for (auto name : k_data_root_names) {
      push_unique_dir(roots, join(platform::to_wide(scanner.documents), name));
      if (scanner.documents != scanner.user_documents) {
        push_unique_dir(roots, join(platform::to_wide(scanner.user_documents), name));
      }
    }
  }

  k_log.info("搜索各磁盘根目录与常见位置下的微信数据目录...");
  std::vector<fs::path> found;
  std::set<std::string> visited;
  for (const auto& drive : scanner.drive_roots) {
    fs::path root(platform::to_wide(drive));
    for (auto candidate : k_drive_candidates) {
      fs::path base = candidate.empty() ? root : join(root, candidate);
      if (!is_directory_followed(base)) continue;
      for (const auto& entry : cached_subdirectories(scanner, base)) {
        if (is_data_root_name(entry)) {
          k_log.info("全盘搜索发现: {}", text_of(entry));
          found.push_back(entry);
          continue;
        }
        if (candidate.empty() && is_system_folder_name(entry)) continue;
        if (!visited.insert(chat_folder_key(entry)).second) continue;
        for (auto name : k_data_root_names) {
          if (auto hit = find_dir_named(scanner, entry, name)) {
            k_log.info("全盘搜索发现: {}", text_of(*hit));
            found.push_back(*hit);
          }
        }
      }
    }
  }
  for (const auto& f : found) push_unique_dir(roots, f);

  std::vector<ScanTarget> targets;
  for (const auto& root : roots) {
    k_log.info("发现微信目录: {}", text_of(root));
    switch (wechat_account_kind(root)) {
      case WeChatAccountKind::wechat4: scan_wechat4_account(root, targets); break;
      case WeChatAccountKind::wechat3: scan_wechat3_account(root, targets); break;
      case WeChatAccountKind::neither:
        for (const auto& account : plain_subfolders(root)) {
          std::string name = name_of(account);
          if (is_skipped_account_name(name)) continue;
          auto kind = wechat_account_kind(account);
          if (kind == WeChatAccountKind::wechat3) {
            k_log.info("  微信用户: {}", name);
            scan_wechat3_account(account, targets);
          } else if (kind == WeChatAccountKind::wechat4) {
            k_log.info("  微信4.x用户: {}", name);
            scan_wechat4_account(account, targets);
          }
        }
        break;
    }
  }
  return targets;
}

}  // namespace marsolin::scanner::social
