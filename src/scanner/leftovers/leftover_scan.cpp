#include "scanner/leftovers/leftover_scan.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "core/log.h"
#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "version_info/version_info.h"

namespace marsolin::scanner::leftovers {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::leftovers");

constexpr std::uint64_t k_emulator_min_size = 102'400;
constexpr std::uint64_t k_virtual_disk_min_size = 104'857'600;
constexpr std::uint64_t k_loose_file_min_size = 65'536;
constexpr float k_virtual_disk_confidence = 0.85f;
constexpr float k_emulator_confidence = 0.9f;
constexpr std::size_t k_owner_exe_reads = 6;

struct EmulatorSet {
  const char* name;
  std::vector<std::string_view> keywords;
  std::vector<std::string_view> install_markers;
};

const std::vector<EmulatorSet>& emulator_sets() {
  static const std::vector<EmulatorSet> sets = {
      {"雷电模拟器", {"ldplayer", "leidian", "dnplayer", "changzhi"}, {"ldplayer", "changzhi", "xuanzhi"}},
      {"蓝叠模拟器", {"bluestacks", "bluestacks_nxt", "bstk"}, {"bluestacks", "bluestack systems"}},
      {"夜神模拟器", {"nox", "noxplayer", "bignox", "yeshen"}, {"nox", "bignox", "duodian"}},
      {"MuMu模拟器", {"mumu", "nemu", "mumuemulator", "nemubox"}, {"mumu", "netease", "nemu"}},
      {"MEmu模拟器", {"memu", "microvirt", "xyaz"}, {"memu", "microvirt"}},
      {"MSI App Player", {"msi app player", "msiappplayer"}, {"msi app player"}},
      {"腾讯手游助手", {"txgameassistant", "gameloop", "tgp", "androidemulator"}, {"tencent", "gameloop"}},
  };
  return sets;
}

bool is_shared_vendor_name(std::string_view lower) {
  static constexpr std::array<std::string_view, 22> names = {"hp",          "amd",
                                                             "msi",         "dell",
                                                             "asus",        "adobe",
                                                             "apple",       "intel",
                                                             "razer",       "google",
                                                             "nvidia",      "lenovo",
                                                             "realtek",     "corsair",
                                                             "mozilla",     "qualcomm",
                                                             "broadcom",    "gigabyte",
                                                             "logitech",    "microsoft",
                                                             "steelseries", "nvidia corporation"};
  return std::find(names.begin(), names.end(), lower) != names.end();
}

// The entry's own facts, or those of what its link leads to.
std::optional<platform::EntryStat> stat_followed(const std::filesystem::path& path) {
  auto facts = platform::entry_facts(path);
  if (!facts) return std::nullopt;
  if (!facts->is_link()) return platform::stat_entry(path);
  if (auto folder = platform::folder_behind(path)) return platform::stat_entry(*folder);
  auto target = platform::final_path(path);
  return target ? platform::stat_entry(std::filesystem::path(*target)) : std::nullopt;
}

std::int64_t modified_seconds(const std::filesystem::path& path) {
  auto facts = stat_followed(path);
  return facts && facts->last_write_ticks ? platform::unix_seconds(facts->last_write_ticks) : 0;
}

std::string with(std::string text, std::string_view value) { return text + std::string(value); }

// Who the executables of a folder say they belong to, by their version texts.
std::optional<std::string> owner_by_executables(const ConfidenceEngine& engine, const std::filesystem::path& folder) {
  auto start = platform::folder_behind(folder);
  if (!start) return std::nullopt;
  std::vector<std::filesystem::path> exes;
  platform::WalkVisitor v;
  v.entry = [&exes](const platform::WalkEntry& e) {
    if (!e.is_file()) return platform::WalkStep::enter;
    std::string lower = platform::lower_full(e.utf8_name());
    if (!lower.ends_with(".exe")) return platform::WalkStep::enter;
    if (lower.size() >= 6 && (lower.starts_with("uninst") || lower.starts_with("update"))) {
      return platform::WalkStep::enter;
    }
    exes.push_back(e.fs_path());
    return exes.size() < k_owner_exe_reads ? platform::WalkStep::enter : platform::WalkStep::stop;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.max_depth = 2;
  platform::walk(*start, v, options);
  for (const auto& exe : exes) {
    auto product = version_info::read_version_info(platform::to_utf8(exe.native()));
    if (!product) continue;
    std::string text(trim_space(platform::lower_full(*product)));
    if (text.size() < 4) continue;
    for (const auto& app : engine.app_map.apps) {
      std::string name = normalize_app_name(app.display_name);
      if (name.size() >= 4 && text.find(name) != std::string::npos) return app.display_name;
    }
    for (const auto& app : engine.app_map.apps) {
      std::string publisher(trim_space(platform::lower_full(app.publisher)));
      if (publisher.size() >= 4 && text.find(publisher) != std::string::npos) return app.display_name;
    }
  }
  return std::nullopt;
}

const EmulatorSet* emulator_of(const ConfidenceEngine& engine, std::string_view name, std::string_view lower) {
  for (const auto& set : emulator_sets()) {
    for (auto keyword : set.keywords) {
      if (!lower.starts_with(keyword)) continue;
      bool still_installed = std::any_of(engine.app_texts.begin(), engine.app_texts.end(), [&](const std::string& t) {
        return std::any_of(set.install_markers.begin(), set.install_markers.end(),
                           [&](std::string_view m) { return t.find(m) != std::string::npos; });
      });
      if (still_installed) {
        g_log.debug("跳过 {}：目录名匹配 {}，但该模拟器仍在已安装列表中", std::string(name), set.name);
        continue;
      }
      g_log.debug("检测到模拟器残留: {} (匹配 {})", std::string(name), set.name);
      return &set;
    }
  }
  return nullptr;
}

DetectionCategory category_by_score(float score) {
  if (score >= 0.75f) return DetectionCategory::HighConfidenceLeftover;
  if (score >= 0.3f) return DetectionCategory::Suspicious;
  return DetectionCategory::LikelyAppData;
}

struct Owner {
  std::string name;
  OwnerKind kind;
};

// Whom a folder directly at a root belongs to, as the scan judges it: its
// name a registered program's folder key or a portable program's, else the
// version texts of its programs.
std::optional<Owner> folder_owner(const ConfidenceEngine& engine, const std::filesystem::path& folder,
                                  const std::string& lower) {
  const auto& map = engine.app_map;
  if (auto key_owner = app_for_folder_key(map, lower)) return Owner{*key_owner, OwnerKind::installed};
  if (auto it = map.portable_apps.find(lower); it != map.portable_apps.end()) {
    return Owner{it->second, OwnerKind::portable};
  }
  if (auto exe_owner = owner_by_executables(engine, folder)) return Owner{*exe_owner, OwnerKind::installed};
  return std::nullopt;
}

void folder_pass(const ConfidenceEngine& engine, const LeftoverRoot& root, const Whitelist& whitelist,
                 LeftoverScanResult& result) {
  if (!platform::path_exists(root.path)) return;
  g_log.info("扫描残留目录: {}", platform::to_utf8(root.path.native()));
  struct Folder {
    std::filesystem::path path;
    std::string text;
    std::string name;
  };
  std::vector<Folder> folders;
  platform::list_folder(root.path, [&](const platform::WalkEntry& e) {
    if (e.is_dir() || e.is_dir_link()) folders.push_back({e.fs_path(), e.utf8_path(), e.utf8_name()});
    return platform::WalkStep::skip;
  });
  const auto& map = engine.app_map;
  for (const auto& f : folders) {
    ++result.scanned_directories;
    const std::string lower = platform::lower_full(f.name);
    if (scanner::is_path_whitelisted_on_disk(whitelist, f.text) ||
        is_known_folder_name(engine.known_folder_rules, f.name) || matches_reverse_domain_pattern(lower) ||
        matches_version_pattern(lower)) {
      continue;
    }
    const EmulatorSet* emulator = emulator_of(engine, f.name, lower);
    const FolderProfile stats = profile_folder(f.path);
    if (stats.file_count != 0 && stats.total_size < (emulator ? k_emulator_min_size : engine.min_folder_size)) {
      continue;
    }
    const std::int64_t last_modified = modified_seconds(f.path);
    const bool updater = matches_updater_pattern(lower);
    const bool cache = !updater && matches_cache_dir_pattern(lower);

    std::optional<Owner> owner;
    if (!emulator) owner = folder_owner(engine, f.path, lower);
    if (owner && !updater && !cache) {
      g_log.debug("跳过有主目录 {}（属于 {}）", f.name, owner->name);
      continue;
    }
    const bool in_history = map.history_candidates.contains(lower);
    const auto history_name = uninstalled_app_for_name(map, lower);
    if (!owner && !emulator && !in_history && !history_name && stats.executable_count != 0 && !updater && !cache) {
      g_log.debug("跳过疑似便携安装 {}（含 {} 个可执行文件，无卸载证据）", f.name, stats.executable_count);
      continue;
    }

    float score = 0.0f;
    std::vector<std::string> reasons;
    if (emulator) {
      score = k_emulator_confidence;
      reasons.push_back(with("匹配已知模拟器: ", emulator->name));
    } else {
      auto signal = [&](float weight, std::string reason) {
        score += weight;
        reasons.push_back(std::move(reason));
      };
      if (stats.has_uninstaller) signal(-0.2f, "目录里带卸载程序（更像完整安装）");
      if (updater) signal(0.45f, "更新器下载目录（删除后下次更新会重新下载，不影响已安装的程序）");
      if (cache) signal(0.35f, "缓存或日志目录（删除后程序会自行重新生成）");
      if (in_history) {
        signal(0.25f, with("匹配已知安装路径但应用已卸载: ", f.name));
      } else if (history_name) {
        signal(0.2f, with("目录名与该应用的历史安装记录吻合（已卸载）: ", *history_name));
      }
      if (stats.executable_count != 0) {
        signal(0.2f, "包含 " + std::to_string(stats.executable_count) + " 个可执行文件");
      }
      const std::uint64_t days = days_since_modified(f.path);
      if (days > engine.day_limit) signal(0.1f, "已 " + std::to_string(days) + " 天未修改");
      if (map.display_names.contains(lower)) {
        signal(-0.45f, with("匹配当前已安装应用 DisplayName: ", f.name));
      } else if (auto installed = installed_app_for_name(map, lower)) {
        signal(-0.35f, with("目录名与仍在安装的应用吻合: ", *installed));
      }
      if (auto key_owner = app_for_folder_key(map, lower)) signal(-0.6f, with("映射到已安装应用: ", *key_owner));
      if (is_generic_folder_name(lower)) signal(-0.4f, with("通用目录名: ", f.name));
      if (root.source == LeftoverSource::ProgramData) signal(-0.3f, "位于 ProgramData（系统共享目录）");
      if (stats.file_count != 0 && days < engine.day_limit) {
        signal(-0.2f, "最近 " + std::to_string(days) + " 天内有修改");
      }
      if (is_shared_vendor_name(lower)) signal(-0.5f, with("已知共享厂商目录: ", f.name));
    }
    score = std::clamp(score, 0.0f, 1.0f);
    if (stats.file_count == 0) continue;
    result.highest_confidence = std::max(result.highest_confidence, score);
    if (score < engine.confidence_threshold) {
      ++result.below_threshold;
      continue;
    }
    DetectionCategory category;
    if (emulator) {
      category = DetectionCategory::HighConfidenceLeftover;
    } else if (updater) {
      category = DetectionCategory::UpdaterCache;
    } else if (cache) {
      category = DetectionCategory::CacheDir;
    } else if (score < 0.4f && root.source == LeftoverSource::ProgramData) {
      category = DetectionCategory::SystemShared;
    } else {
      category = category_by_score(score);
    }
    if (!owner) {
      if (auto installed = installed_app_for_name(map, lower)) owner = Owner{*installed, OwnerKind::installed};
    }
    if (owner) {
      reasons.push_back("属于" + std::string(owner->kind == OwnerKind::installed ? "已安装" : "便携") +
                        "应用: " + owner->name);
    }
    LeftoverItem item;
    item.path = f.text;
    item.size = stats.total_size;
    item.app_name = f.name;
    item.source = root.source;
    item.last_modified = last_modified;
    item.file_count = stats.file_count;
    item.is_emulator = emulator != nullptr;
    item.leftover_type = emulator ? LeftoverType::Emulator : LeftoverType::Normal;
    item.confidence = score;
    item.detection_category = category;
    item.reasons = std::move(reasons);
    if (owner) {
      item.owner = owner->name;
      item.owner_kind = owner->kind;
    }
    result.leftovers.push_back(std::move(item));
  }
}

void virtual_disk_pass(const ConfidenceEngine& engine, const LeftoverRoot& root, const Whitelist& whitelist,
                       std::vector<LeftoverItem>& items) {
  if (!platform::path_exists(root.path)) return;
  struct Found {
    std::filesystem::path path;
    std::string text;
    std::string name;
    std::vector<std::string> folders;  // below the root, outermost first
  };
  std::vector<Found> found;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (e.is_dir()) {
      return virtual_disk_walk_filter(platform::lower_full(e.utf8_name()), e.depth) ? platform::WalkStep::enter
                                                                                    : platform::WalkStep::skip;
    }
    if (e.attributes & platform::k_attr_directory) return platform::WalkStep::skip;
    std::string name = e.utf8_name();
    if (!is_virtual_disk_extension(name_extension_lower(name))) return platform::WalkStep::skip;
    Found f{e.fs_path(), e.utf8_path(), std::move(name), {}};
    std::wstring_view rel = e.relative;
    for (auto cut = rel.find(L'\\'); cut != std::wstring_view::npos; cut = rel.find(L'\\')) {
      f.folders.push_back(platform::to_utf8(rel.substr(0, cut)));
      rel.remove_prefix(cut + 1);
    }
    found.push_back(std::move(f));
    return platform::WalkStep::skip;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions options;
  options.max_depth = k_virtual_disk_depth;
  platform::walk(root.path, v, options);

  for (const auto& f : found) {
    if (scanner::is_path_whitelisted_on_disk(whitelist, f.text)) continue;
    auto length = platform::file_size(f.path);
    if (!length || *length < k_virtual_disk_min_size) continue;
    bool known = false;
    for (auto it = f.folders.rbegin(); it != f.folders.rend() && !known; ++it) {
      known = is_known_folder_name(engine.known_folder_rules, *it);
    }
    if (known) {
      g_log.info("虚拟磁盘文件路径命中白名单，跳过: {}", f.text);
      continue;
    }
    const std::string parent = f.folders.empty() ? std::string() : platform::lower_full(f.folders.back());
    if (engine.app_map.known_folder_names.contains(parent)) continue;
    g_log.info("发现孤立虚拟磁盘文件: {} ({} MB)", f.text, *length / 1'048'576);
    LeftoverItem item;
    item.path = f.text;
    item.size = *length;
    item.app_name = f.name;
    item.source = LeftoverSource::VirtualDiskFile;
    item.last_modified = modified_seconds(f.path);
    item.file_count = 1;
    item.is_virtual_disk = true;
    item.leftover_type = LeftoverType::VirtualDisk;
    item.confidence = k_virtual_disk_confidence;
    item.detection_category = DetectionCategory::HighConfidenceLeftover;
    item.reasons = {"孤立虚拟磁盘文件，未关联已安装应用"};
    items.push_back(std::move(item));
  }
}

void loose_file_pass(const ConfidenceEngine& engine, const LeftoverRoot& root, const Whitelist& whitelist,
                     std::vector<LeftoverItem>& items) {
  struct File {
    std::filesystem::path path;
    std::string text;
    std::string name;
    std::uint64_t size;
  };
  std::vector<File> files;
  platform::list_folder(root.path, [&](const platform::WalkEntry& e) {
    if (e.is_file()) files.push_back({e.fs_path(), e.utf8_path(), e.utf8_name(), e.size});
    return platform::WalkStep::skip;
  });
  for (const auto& f : files) {
    const std::string ext = name_extension_lower(f.name);
    if (!is_loose_leftover_extension(ext)) continue;
    if (scanner::is_path_whitelisted_on_disk(whitelist, f.text) ||
        is_known_folder_name(engine.known_folder_rules, f.name) || f.size < k_loose_file_min_size) {
      continue;
    }
    const std::string lower = platform::lower_full(f.name);
    float score = 0.25f;
    std::vector<std::string> reasons = {"直接位于 AppData / ProgramData 根目录下的可执行文件"};
    if (auto installed = installed_app_for_name(engine.app_map, lower)) {
      score += -0.45f;
      reasons.push_back(with("文件名与仍在安装的应用吻合: ", *installed));
    } else if (auto history = uninstalled_app_for_name(engine.app_map, lower)) {
      score += 0.25f;
      reasons.push_back(with("文件名与该应用的历史安装记录吻合（已卸载）: ", *history));
    }
    const std::uint64_t days = days_since_modified(f.path);
    if (days > engine.day_limit) {
      score += 0.1f;
      reasons.push_back("已 " + std::to_string(days) + " 天未修改");
    }
    if (root.source == LeftoverSource::ProgramData) {
      score += -0.2f;
      reasons.push_back("位于 ProgramData（系统共享目录）");
    }
    score = std::clamp(score, 0.0f, 1.0f);
    if (score < engine.confidence_threshold) continue;
    g_log.info("发现根目录下的孤立文件: {} ({} KB)", f.text, f.size / 1024);
    LeftoverItem item;
    item.path = f.text;
    item.size = f.size;
    item.app_name = f.name;
    item.source = root.source;
    item.last_modified = modified_seconds(f.path);
    item.file_count = 1;
    item.leftover_type = LeftoverType::LooseFile;
    item.confidence = score;
    item.detection_category = category_by_score(score);
    item.reasons = std::move(reasons);
    items.push_back(std::move(item));
  }
}

}  // namespace

std::optional<std::string> ConfidenceEngine::installed_owner_of_folder(std::string_view lower_name) const {
  return app_for_folder_key(app_map, lower_name);
}

std::optional<std::string> installed_program_owning(const ConfidenceEngine& engine,
                                                    const std::filesystem::path& folder) {
  const std::string name = platform::to_utf8(folder.filename().native());
  const std::string lower = platform::lower_full(name);
  // What the scan lists although a program owns it: an emulator's remains,
  // an updater's downloads, a cache.
  if (emulator_of(engine, name, lower) || matches_updater_pattern(lower) || matches_cache_dir_pattern(lower)) {
    return std::nullopt;
  }
  auto owner = folder_owner(engine, folder, lower);
  if (owner && owner->kind == OwnerKind::installed) return owner->name;
  return std::nullopt;
}

std::unique_ptr<ConfidenceEngine> confidence_engine_over(InstalledAppMap map) {
  auto engine = std::make_unique<ConfidenceEngine>();
  engine->app_map = std::move(map);
  engine->known_folder_rules = build_known_folder_patterns();
  for (const auto& app : engine->app_map.apps) {
    std::string text = platform::lower_full(app.display_name) + " " + platform::lower_full(app.publisher) + " ";
    for (std::size_t i = 0; i < app.install_paths.size(); ++i) {
      if (i) text += ' ';
      text += platform::lower_full(app.install_paths[i]);
    }
    engine->app_texts.push_back(std::move(text));
  }
  return engine;
}

std::unique_ptr<ConfidenceEngine> build_confidence_engine(const LeftoverScanServices& services) {
  auto engine = confidence_engine_over(build_installed_app_map(services));
  g_log.info("置信度评分引擎初始化: {} 个已安装应用, {} 条白名单规则", engine->app_map.apps.size(),
             engine->known_folder_rules.size());
  return engine;
}

std::uint64_t days_since_modified(const std::filesystem::path& path) {
  auto facts = stat_followed(path);
  if (!facts || !facts->last_write_ticks) return 0;
  FILETIME now_ft;
  ::GetSystemTimeAsFileTime(&now_ft);
  const std::uint64_t now = (static_cast<std::uint64_t>(now_ft.dwHighDateTime) << 32) | now_ft.dwLowDateTime;
  if (facts->last_write_ticks > now) return 0;
  return (now - facts->last_write_ticks) / 10'000'000ull / 86'400ull;
}

LeftoverScanResult scan_leftovers(const ConfidenceEngine& engine, const std::vector<LeftoverRoot>& roots,
                                  const Whitelist& whitelist) {
  const auto start = std::chrono::steady_clock::now();
  LeftoverScanResult result;
  result.confidence_threshold = engine.confidence_threshold;
  for (const auto& root : roots) folder_pass(engine, root, whitelist, result);
  std::vector<LeftoverItem> disks;
  if (engine.deep_scan) {
    g_log.info("执行深度扫描: 搜索孤立虚拟磁盘文件...");
    for (const auto& root : roots) virtual_disk_pass(engine, root, whitelist, disks);
  }
  std::vector<LeftoverItem> loose;
  for (const auto& root : roots) loose_file_pass(engine, root, whitelist, loose);
  for (auto* part : {&disks, &loose}) {
    for (auto& item : *part) result.leftovers.push_back(std::move(item));
  }
  for (const auto& item : result.leftovers) result.total_size += item.size;
  std::stable_sort(result.leftovers.begin(), result.leftovers.end(), [](const LeftoverItem& a, const LeftoverItem& b) {
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.size > b.size;
  });
  result.scan_duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  auto count = [&](DetectionCategory c) {
    return std::count_if(result.leftovers.begin(), result.leftovers.end(),
                         [c](const LeftoverItem& i) { return i.detection_category == c; });
  };
  g_log.info("卸载残留扫描完成: 发现 {} 个条目 (高置信度 {}, 可疑 {}), 总大小 {} 字节, 耗时 {}ms",
             result.leftovers.size(), count(DetectionCategory::HighConfidenceLeftover),
             count(DetectionCategory::Suspicious), result.total_size, result.scan_duration_ms);
  return result;
}

LeftoverScanResult run_leftover_scan(const LeftoverScanServices& services,
                                     const std::function<Result<Whitelist>()>& load_whitelist) {
  auto engine = build_confidence_engine(services);
  Whitelist whitelist;
  if (auto loaded = load_whitelist ? load_whitelist() : Result<Whitelist>(err("没有数据目录"))) {
    whitelist = std::move(*loaded);
  } else {
    g_log.warn("读取卸载残留用户白名单失败，将按空白名单继续扫描: {}", loaded.error());
  }
  return scan_leftovers(*engine, leftover_scan_roots(services), whitelist);
}

}  // namespace marsolin::scanner::leftovers
