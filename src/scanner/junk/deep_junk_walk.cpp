#include "scanner/junk/deep_junk_walk.h"

#include <windows.h>

#include <algorithm>

#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/links.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "scanner/junk/deep_junk_classifier.h"
#include "scanner/junk/deep_junk_progress.h"

namespace marsolin::scanner::junk {
namespace {

constexpr const char* k_system_dirs[] = {
    "Windows\\Temp",
    "Windows\\Prefetch",
    "Windows\\SoftwareDistribution\\Download",
    "Windows\\SoftwareDistribution\\DeliveryOptimization",
    "Windows\\ServiceProfiles\\NetworkService\\AppData\\Local\\Microsoft\\Windows\\DeliveryOptimization\\Cache",
    "Windows\\Logs",
    "Windows\\Minidump",
    "Windows.old",
    "$Windows.~BT",
    "$Windows.~WS",
    "ProgramData\\Microsoft\\Windows\\WER",
    "ProgramData\\Microsoft\\Windows Defender\\LocalCopy",
    "ProgramData\\Microsoft\\Windows Defender\\Support",
    "ProgramData\\Microsoft\\Windows Defender\\Scans\\History\\Service",
    "Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\FontCache",
    "Windows\\Installer\\$PatchCache$",
    "Windows\\System32\\d3d_cache",
    "Windows\\SystemTemp",
    "Windows\\Logs\\WindowsUpdate",
    "Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\Packages\\Microsoft.WindowsStore_"
    "8wekyb3d8bbwe\\LocalCache",
    "Windows\\Panther",
    "Windows\\Performance\\WinSAT",
    "Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\Temp",
    "ProgramData\\USOShared\\Logs",
    "ProgramData\\NVIDIA Corporation\\NV_Cache",
    "ProgramData\\NVIDIA\\Downloader",
};

constexpr const char* k_profile_local[] = {
    "Temp",
    "CrashDumps",
    "Downloaded Installations",
    "D3DSCache",
    "AMD\\DxCache",
    "NVIDIA\\DXCache",
    "Intel\\ShaderCache",
    "Microsoft\\Windows\\INetCache",
    "Microsoft\\Windows\\Caches",
    "Microsoft\\Windows\\Explorer",
    "Microsoft\\Windows\\WebCache",
    "Microsoft\\Windows\\Clipboard",
    "Microsoft\\Windows\\WER",
};

std::string join(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '\\' || base.back() == '/') return base + name;
  return base + "\\" + name;
}

std::string fold(std::string s) {
  for (char& c : s) {
    if (c == '/') c = '\\';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::string drive_label(char letter) { return std::string(1, letter) + ":"; }

std::vector<std::string> deep_junk_system_cache_dirs(const std::string& drive_root) {
  std::vector<std::string> out;
  for (const char* d : k_system_dirs) out.push_back(join(drive_root, d));
  return out;
}

std::vector<std::string> profile_folders(const std::string& drive_root) {
  std::vector<std::string> out;
  std::string users = join(drive_root, "Users");
  platform::list_folder(platform::to_wide(users), [&](const platform::WalkEntry& e) {
    // A linked profile ("Default User" -> "Default") would reach the same
    // files under a name the rules do not protect: passed over.
    if (e.is_dir()) out.push_back(join(users, e.utf8_name()));
    return platform::WalkStep::enter;
  });
  return out;
}

std::vector<std::string> profile_top_up_dirs(const std::string& profile) {
  std::vector<std::string> out;
  std::string local = join(profile, "AppData\\Local");
  for (const char* d : k_profile_local) out.push_back(join(local, d));
  out.push_back(join(join(profile, "AppData\\Roaming"), "Mozilla\\Firefox\\Crash Reports"));
  return out;
}

bool is_under_any_root(const std::string& path, const std::vector<std::string>& roots) {
  std::string p = fold(path);
  for (const auto& r : roots) {
    std::string f = fold(r);
    while (!f.empty() && f.back() == '\\') f.pop_back();
    if (p == f || (p.size() > f.size() && p.starts_with(f) && p[f.size()] == '\\')) return true;
  }
  return false;
}

void list_directory_level(const std::string& folder, std::uint32_t depth_left, std::vector<std::string>& files,
                          std::vector<std::string>& folders) {
  if (depth_left == 0) return;
  platform::list_folder(
      platform::to_wide(folder),
      [&](const platform::WalkEntry& e) {
        if (e.is_link()) return platform::WalkStep::enter;
        std::string path = join(folder, e.utf8_name());
        if (e.is_dir()) {
          if (depth_left != 1) folders.push_back(std::move(path));
        } else {
          files.push_back(std::move(path));
        }
        return platform::WalkStep::enter;
      },
      &deep_scan_cancelled());
}

void walk_directory_tree(const std::string& folder, std::uint32_t depth, std::vector<std::string>& files) {
  if (depth == 0) return;
  std::vector<std::string> folders;
  list_directory_level(folder, depth, files, folders);
  for (const auto& sub : folders) walk_directory_tree(sub, depth - 1, files);
}

void collect_deep_junk_paths(const std::vector<MatchedFile>& files, std::unordered_set<std::string>& seen) {
  for (const auto& f : files) seen.insert(platform::ascii_lower(f.file.path));
}

void finish_drive_files(DriveScan& scan) {
  std::stable_sort(scan.files.begin(), scan.files.end(),
                   [](const MatchedFile& a, const MatchedFile& b) { return a.file.path < b.file.path; });
  scan.record.matched_file_count = scan.files.size();
  scan.record.matched_size = 0;
  for (const auto& f : scan.files) scan.record.matched_size += f.file.size;
}

DriveScan scan_drive_deep_junk_walk(char letter, EventSink* app, std::chrono::steady_clock::time_point scan_start,
                                    const std::string& file_system, std::optional<std::string> warning) {
  auto start = std::chrono::steady_clock::now();
  std::string label = drive_label(letter);
  emit_deep_junk_progress(app, "walkdir", label, "当前分区不是 NTFS，正在遍历明确的缓存目录", 0, 0, scan_start);

  std::string root = label + "\\";
  auto roots = deep_junk_system_cache_dirs(root);
  for (const auto& profile : profile_folders(root)) roots.push_back(join(profile, "AppData\\Local"));

  DriveScan scan;
  std::unordered_set<std::string> seen;
  std::string scratch;
  auto& cancelled = deep_scan_cancelled();
  for (const auto& r : roots) {
    if (cancelled.load()) break;
    std::wstring wide = platform::to_wide(r);
    if (!platform::attributes_of(wide)) continue;
    platform::WalkVisitor visitor;
    visitor.entry = [&](const platform::WalkEntry& e) {
      if (!e.is_file()) return platform::WalkStep::enter;
      std::string text = e.utf8_path();
      if (!seen.insert(platform::ascii_lower(text)).second) return platform::WalkStep::enter;
      std::uint8_t code = classify_deep_junk_path(text, scratch);
      if (code == k_not_junk) return platform::WalkStep::enter;
      MatchedFile m;
      m.code = code;
      m.file.name = e.utf8_name();
      m.file.path = std::move(text);
      m.file.size = e.size;
      m.file.modified_time = platform::unix_seconds(e.last_write_time);
      m.file.category = static_cast<CleanupCategory>(code);
      scan.files.push_back(std::move(m));
      return platform::WalkStep::enter;
    };
    visitor.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
    platform::WalkOptions options;
    options.max_depth = deep_scan_max_depth().load();
    options.cancel = &cancelled;
    (void)platform::walk(std::filesystem::path(wide), visitor, options);
  }

  finish_drive_files(scan);
  scan.record.drive_letter = label;
  scan.record.file_system = file_system;
  scan.record.backend = "walkdir";
  scan.record.warning = std::move(warning);
  scan.record.total_duration_ms = whole_ms_since(start);
  emit_deep_junk_progress(app, "result", label, label + " 盘常规遍历完成", scan.files.size(), scan.files.size(),
                          scan_start);
  return scan;
}

}  // namespace marsolin::scanner::junk
