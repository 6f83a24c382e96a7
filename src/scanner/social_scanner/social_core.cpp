#include "scanner/social_scanner/social_core.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/parallel.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "platform/volumes.h"
#include "platform/walk.h"
#include "scanner/social_scanner/chat_paths.h"
#include "scanner/social_scanner/dingtalk.h"
#include "scanner/social_scanner/feishu.h"
#include "scanner/social_scanner/ntqq.h"
#include "scanner/social_scanner/qq.h"
#include "scanner/social_scanner/telegram.h"
#include "scanner/social_scanner/wechat.h"
#include "scanner/social_scanner/wxwork.h"

namespace marsolin::scanner::social {
namespace {

const diag::Logger k_log("varnwick_lib::scanner::social_scanner::core");

constexpr std::uint32_t k_max_walk_depth = 15;
constexpr std::uint32_t k_parallel_depth = 2;
constexpr std::size_t k_slow_paths = 5;

std::string path_text(const std::filesystem::path& p) { return platform::to_utf8(p.native()); }

// `key` is `root` or lies below it.
bool key_under(std::string_view key, std::string_view root) {
  if (key.size() < root.size() || key.compare(0, root.size(), root) != 0) return false;
  return key.size() == root.size() || key[root.size()] == '\\';
}

std::string list_as_text(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : items[i]) {
      if (c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace

bool is_directory_followed(const std::filesystem::path& path) { return platform::folder_behind(path).has_value(); }

std::string chat_folder_key(const std::filesystem::path& path) { return chat_path_key(path_text(path)); }

void add_scan_target(std::vector<ScanTarget>& targets, std::string_view app_name, const std::filesystem::path& path,
                     SocialCategoryId hint) {
  if (!is_directory_followed(path)) return;
  auto key = chat_folder_key(path);
  for (const auto& t : targets) {
    if (t.app_name == app_name && t.category_hint == hint && chat_folder_key(t.path) == key) return;
  }
  targets.push_back({std::string(app_name), path, hint});
}

void push_unique_dir(std::vector<std::filesystem::path>& dirs, const std::filesystem::path& path) {
  if (!is_directory_followed(path)) return;
  auto key = chat_folder_key(path);
  for (const auto& d : dirs) {
    if (chat_folder_key(d) == key) return;
  }
  dirs.push_back(path);
}

bool is_system_folder_name(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 10> k_names{"windows",
                                                            "msocache",
                                                            "perflogs",
                                                            "recovery",
                                                            "config.msi",
                                                            "programdata",
                                                            "$recycle.bin",
                                                            "program files",
                                                            "program files (x86)",
                                                            "system volume information"};
  std::string text = path_text(path);
  std::string_view last = last_component(text);
  if (last.empty() || last == "..") return false;
  std::string lower = platform::ascii_lower(last);
  return std::find(k_names.begin(), k_names.end(), lower) != k_names.end();
}

std::vector<std::filesystem::path> cached_subdirectories(const SocialScanner& scanner,
                                                         const std::filesystem::path& folder) {
  auto& cache = *scanner.subdir_cache;
  std::string key = folder_key(path_text(folder));
  {
    std::lock_guard guard(cache.lock);
    auto hit = cache.folders.find(key);
    if (hit != cache.folders.end()) return hit->second;
  }
  std::vector<std::filesystem::path> subdirs;
  cache.listings.fetch_add(1, std::memory_order_relaxed);
  (void)platform::list_folder(folder, [&](const platform::WalkEntry& e) {
    if (e.is_dir() || (e.is_dir_link() && is_directory_followed(e.fs_path()))) subdirs.push_back(e.fs_path());
    return platform::WalkStep::enter;
  });
  std::lock_guard guard(cache.lock);
  cache.folders[key] = subdirs;
  return subdirs;
}

void read_ahead_subdirectories(const SocialScanner& scanner, std::span<const std::filesystem::path> folders) {
  if (folders.size() < 2) return;
  scanner.helpers->parallel_for(folders.size(),
                                [&](std::size_t i) { (void)cached_subdirectories(scanner, folders[i]); });
}

namespace {

// A listed folder's path as the walk spells its entries (a separator at the
// end), as text and lower-cased. Made once per folder: an entry's text is
// this plus its name, the same as converting and lower-casing the whole path,
// because a separator ends every case context (the final sigma's included).
struct FolderText {
  std::string text;
  std::string lower;
  bool plain_key = true;  // no "/": the lower-cased path is its chat_path_key

  explicit FolderText(std::wstring_view prefix)
      : text(platform::to_utf8(prefix)), lower(chat_lower(text)), plain_key(lower.find('/') == std::string::npos) {}
};

std::string concat(const std::string& head, std::string_view tail) {
  std::string out;
  out.reserve(head.size() + tail.size());
  out.append(head);
  out.append(tail);
  return out;
}

// The keys of the files seen so far in a scan. Open addressing over one
// store of the keys: a node-based set costs a heap block per file, and the
// merge that fills it runs alone while the walk's helpers wait.
class SeenKeys {
 public:
  // False when the key was seen before.
  bool insert(std::string&& key) {
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    std::size_t hash = std::hash<std::string_view>{}(key);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      std::size_t held = slots_[i];
      if (held == 0) {
        keys_.push_back(std::move(key));
        hashes_.push_back(hash);
        slots_[i] = keys_.size();
        return true;
      }
      if (hashes_[held - 1] == hash && keys_[held - 1] == key) return false;
    }
  }

 private:
  void grow() {
    std::vector<std::size_t> slots(std::max<std::size_t>(slots_.size() * 2, 1024), 0);
    std::size_t mask = slots.size() - 1;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      std::size_t i = hashes_[k] & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = k + 1;
    }
    slots_ = std::move(slots);
  }

  std::vector<std::string> keys_;
  std::vector<std::size_t> hashes_;
  std::vector<std::size_t> slots_;  // index + 1 into keys_, 0 for a free slot
};

}  // namespace

TargetFiles collect_target_files(const std::filesystem::path& folder, const std::string& app_name,
                                 SocialCategoryId hint, std::uint32_t depth,
                                 const std::vector<std::string>& scanned_root_keys, tasks::LoopHelpers& helpers) {
  TargetFiles out;
  if (depth > k_max_walk_depth) return out;
  std::vector<std::filesystem::path> subdirs;
  std::optional<FolderText> here;
  auto listed = platform::list_folder(folder, [&](const platform::WalkEntry& e) {
    if (e.is_link()) return platform::WalkStep::enter;
    if (!here) here.emplace(e.path.substr(0, e.path.size() - e.name.size()));
    std::string name = platform::to_utf8(e.name);
    std::string lower_path = concat(here->lower, chat_lower(name));
    if (!here->plain_key) lower_path = chat_path_key(concat(here->text, name));
    if ((e.attributes & platform::k_attr_directory) != 0) {
      bool walked = std::any_of(scanned_root_keys.begin(), scanned_root_keys.end(),
                                [&](const std::string& root) { return key_under(lower_path, root); });
      if (!walked) subdirs.push_back(e.fs_path());
      return platform::WalkStep::enter;
    }
    SocialFile f;
    f.path = concat(here->text, name);
    f.size = e.size;
    f.app_name = app_name;
    auto kind = classify_chat_file(here->plain_key ? lower_path : chat_lower(f.path), chat_extension(name), hint);
    f.category = kind.category;
    f.risk_level = kind.risk;
    f.deletable = kind.deletable();
    out.files.push_back(std::move(f));
    out.keys.push_back(std::move(lower_path));
    return platform::WalkStep::enter;
  });
  if (!listed.ok() && listed.failure && listed.failure->kind == platform::WalkFailureKind::open) return {};
  out.directory_count = 1;

  std::vector<TargetFiles> below(subdirs.size());
  auto walk_one = [&](std::size_t i) {
    below[i] = collect_target_files(subdirs[i], app_name, hint, depth + 1, scanned_root_keys, helpers);
  };
  if (depth <= k_parallel_depth && subdirs.size() >= 2) {
    helpers.parallel_for(subdirs.size(), walk_one);
  } else {
    for (std::size_t i = 0; i < subdirs.size(); ++i) walk_one(i);
  }
  std::size_t total = out.files.size();
  for (const auto& b : below) total += b.files.size();
  out.files.reserve(total);
  out.keys.reserve(total);
  for (auto& b : below) {
    out.directory_count += b.directory_count;
    std::move(b.files.begin(), b.files.end(), std::back_inserter(out.files));
    std::move(b.keys.begin(), b.keys.end(), std::back_inserter(out.keys));
  }
  return out;
}

void add_line_targets(const std::filesystem::path& folder, std::vector<ScanTarget>& targets) {
  using C = SocialCategoryId;
  for (const auto& [rel, hint] : std::initializer_list<std::pair<std::string_view, C>>{{"Cache", C::temp_cache},
                                                                                       {"cache", C::temp_cache},
                                                                                       {"Image", C::image_video},
                                                                                       {"Video", C::image_video},
                                                                                       {"File", C::file_transfer},
                                                                                       {"Database", C::chat_database},
                                                                                       {"db", C::chat_database}}) {
    add_scan_target(targets, "LINE", join(folder, rel), hint);
  }
}

void add_whatsapp_targets(const std::filesystem::path& folder, std::vector<ScanTarget>& targets) {
  using C = SocialCategoryId;
  auto add_all = [&](std::initializer_list<std::string_view> rels, C hint) {
    for (auto rel : rels) add_scan_target(targets, "WhatsApp", join(folder, rel), hint);
  };
  add_all({"Cache", "cache", "Code Cache", "GPUCache", "Service Worker"}, C::temp_cache);
  add_all({"Media", "Images", "Videos", "Stickers"}, C::image_video);
  add_all({"Attachments", "Documents"}, C::file_transfer);
  add_all({"Databases", "IndexedDB", "Local Storage"}, C::chat_database);
}

std::vector<ScanTarget> scan_line(const SocialScanner& scanner) {
  std::vector<ScanTarget> targets;
  for (const auto& base : {join_text(scanner.app_data, "LINE"), join_text(scanner.app_data, "LINE Corporation\\LINE"),
                           join_text(scanner.local_app_data, "LINE")}) {
    add_line_targets(base, targets);
  }
  for (const auto& package : find_store_packages(scanner.local_app_data, {"linecorp", "line", "naver.linewin8"})) {
    for (auto rel : {"LocalCache", "LocalState", "LocalCache\\Roaming\\LINE"})
      add_line_targets(join(package, rel), targets);
  }
  return targets;
}

std::vector<ScanTarget> scan_whatsapp(const SocialScanner& scanner) {
  std::vector<ScanTarget> targets;
  for (const auto& base : {join_text(scanner.app_data, "WhatsApp"), join_text(scanner.local_app_data, "WhatsApp"),
                           join_text(scanner.app_data, "WhatsApp\\Cache")}) {
    add_whatsapp_targets(base, targets);
  }
  for (const auto& package : find_store_packages(scanner.local_app_data, {"whatsapp", "5319275a"})) {
    for (auto rel : {"LocalCache", "LocalState", "LocalCache\\Roaming\\WhatsApp"}) {
      add_whatsapp_targets(join(package, rel), targets);
    }
  }
  return targets;
}

std::span<const AppScanner> app_scanners() {
  static const std::array<AppScanner, 9> k_scanners{{
      {"微信", scan_wechat},
      {"QQ", scan_qq},
      {"NTQQ", scan_ntqq},
      {"钉钉", scan_dingtalk},
      {"飞书", scan_feishu},
      {"企业微信", scan_wxwork},
      {"Telegram", scan_telegram},
      {"LINE", scan_line},
      {"WhatsApp", scan_whatsapp},
  }};
  return k_scanners;
}

SocialScanResult scan_with(const SocialScanner& scanner, std::span<const AppScanner> scanners) {
  auto scan_start = std::chrono::steady_clock::now();
  SocialScanResult result;
  std::vector<ScanTarget> targets;
  for (const auto& app : scanners) {
    auto found = app.scan(scanner);
    if (found.empty()) continue;
    result.detected_apps.emplace_back(app.display_name);
    std::move(found.begin(), found.end(), std::back_inserter(targets));
  }
  k_log.info("共检测到 {} 个社交软件，{} 个扫描路径", result.detected_apps.size(), targets.size());
  auto detect_ms = whole_ms_since(scan_start);
  auto categorize_start = std::chrono::steady_clock::now();

  std::vector<SocialCategory> table{empty_category(SocialCategoryId::chat_database),
                                    empty_category(SocialCategoryId::image_video),
                                    empty_category(SocialCategoryId::file_transfer)};
  auto category_of = [&](SocialCategoryId id) -> SocialCategory* {
    switch (id) {
      case SocialCategoryId::chat_database: return &table[0];
      case SocialCategoryId::image_video: return &table[1];
      case SocialCategoryId::file_transfer: return &table[2];
      default: return nullptr;
    }
  };

  // The deepest folder of a nested pair is walked first and so decides.
  std::stable_sort(targets.begin(), targets.end(), [](const ScanTarget& a, const ScanTarget& b) {
    return path_components(path_text(a.path)).size() > path_components(path_text(b.path)).size();
  });

  SeenKeys visited;
  std::vector<SlowPath> slow;
  // Files go into the seen set and the categories in target order, the first
  // seen deciding.
  auto merge = [&](TargetFiles& walked, SlowPath& done) {
    auto merge_start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < walked.files.size(); ++i) {
      auto& f = walked.files[i];
      // Seen counts before the kind, so a left-out file still blocks a later copy of itself.
      if (!visited.insert(std::move(walked.keys[i]))) continue;
      auto* category = category_of(f.category);
      if (!category) continue;
      ++category->file_count;
      category->total_size += f.size;
      if (f.deletable) {
        ++category->deletable_count;
        category->deletable_size += f.size;
      }
      category->files.push_back(std::move(f));
      ++done.file_count;
    }
    done.duration_ms += whole_ms_since(merge_start);
    slow.push_back(std::move(done));
  };

  // A walk leaves out the targets before it by their keys alone, so the
  // walks need not wait for each other: under Wine a process lists one
  // folder at a time, and a target's last folders, walked by one thread,
  // would leave the listing idle while its files are classified. The merge
  // takes the walks in target order on a thread of its own as they end.
  std::vector<const ScanTarget*> present;
  std::vector<std::string> root_keys;
  for (const auto& target : targets) {
    if (!platform::attributes_of(target.path)) continue;
    present.push_back(&target);
    root_keys.push_back(chat_folder_key(target.path));
  }
  std::vector<TargetFiles> walked(present.size());
  std::vector<SlowPath> done(present.size());
  std::mutex walks_lock;
  std::condition_variable walk_ended;
  std::vector<bool> ended(present.size(), false);
  bool abandoned = false;
  std::exception_ptr merge_failed;
  auto merge_in_order = [&] {
    try {
      for (std::size_t i = 0; i < present.size(); ++i) {
        {
          std::unique_lock guard(walks_lock);
          walk_ended.wait(guard, [&] { return ended[i] || abandoned; });
          if (!ended[i]) return;
        }
        merge(walked[i], done[i]);
        walked[i] = TargetFiles();
      }
    } catch (...) {
      merge_failed = std::current_exception();
    }
  };
  std::thread merging;
  try {
    merging = std::thread(merge_in_order);
  } catch (const std::system_error&) {
    // No thread to be had: merged here once every walk ended.
  }
  auto& helpers = *scanner.helpers;
  try {
    helpers.parallel_for(present.size(), [&](std::size_t i) {
      const ScanTarget& target = *present[i];
      auto target_start = std::chrono::steady_clock::now();
      std::vector<std::string> before(root_keys.begin(), root_keys.begin() + static_cast<std::ptrdiff_t>(i));
      walked[i] = collect_target_files(target.path, target.app_name, target.category_hint, 0, before, helpers);
      done[i] =
          SlowPath{path_text(target.path), target.app_name, whole_ms_since(target_start), 0, walked[i].directory_count};
      {
        std::lock_guard guard(walks_lock);
        ended[i] = true;
      }
      walk_ended.notify_all();
    });
  } catch (...) {
    {
      std::lock_guard guard(walks_lock);
      abandoned = true;
    }
    walk_ended.notify_all();
    if (merging.joinable()) merging.join();
    throw;
  }
  if (merging.joinable()) {
    merging.join();
  } else {
    merge_in_order();
  }
  if (merge_failed) std::rethrow_exception(merge_failed);
  std::stable_sort(slow.begin(), slow.end(),
                   [](const SlowPath& a, const SlowPath& b) { return a.duration_ms > b.duration_ms; });
  if (slow.size() > k_slow_paths) slow.resize(k_slow_paths);
  result.slow_paths = std::move(slow);

  sort_categories(table);
  auto categorize_ms = whole_ms_since(categorize_start);
  for (const auto& c : table) {
    result.total_files += c.file_count;
    result.total_size += c.total_size;
    result.deletable_files += c.deletable_count;
    result.deletable_size += c.deletable_size;
  }
  result.categories = std::move(table);
  result.phase_durations = {
      {"detect", detect_ms}, {"categorize", categorize_ms}, {"total", whole_ms_since(scan_start)}};
  return result;
}

SocialScanResult scan_all(const SocialScanner& scanner) { return scan_with(scanner, app_scanners()); }

SocialScanner new_social_scanner(const DocumentsSource& documents) {
  SocialScanner s;
  s.user_profile = platform::environment_text(L"USERPROFILE").value_or("C:\\Users\\Default");
  s.local_app_data = platform::environment_text(L"LOCALAPPDATA").value_or(s.user_profile + "\\AppData\\Local");
  s.app_data = platform::environment_text(L"APPDATA").value_or(s.user_profile + "\\AppData\\Roaming");
  std::optional<std::string> docs;
  if (documents) {
    if (auto d = documents()) docs = path_text(*d);
  }
  s.documents = docs.value_or(s.user_profile + "\\Documents");
  s.user_documents = s.user_profile + "\\Documents";
  {
    platform::QuietDriveErrors quiet;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      std::string root = drive_root(letter);
      if (platform::attributes_of(std::filesystem::path(platform::to_wide(root)))) s.drive_roots.push_back(root);
    }
  }
  k_log.info("SocialScanner 初始化:");
  k_log.info("  用户目录: {}", s.user_profile);
  k_log.info("  文档目录: {}", s.documents);
  k_log.info("  LocalAppData: {}", s.local_app_data);
  k_log.info("  可用盘符: {}", list_as_text(s.drive_roots));
  return s;
}

}  // namespace marsolin::scanner::social
