#include "scanner/junk/category_roots.h"

#include <windows.h>

#include <algorithm>

#include "core/log.h"
#include "platform/files.h"
#include "platform/glob.h"
#include "platform/handle.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/volumes.h"
#include "platform/walk.h"

namespace marsolin::scanner::junk {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::categories");

using K = ScanRoot::Kind;

ScanRoot env(const char* var, const char* rel = "") { return {K::Env, var, rel}; }
ScanRoot glob(const char* var, const char* pattern) { return {K::EnvGlob, var, pattern}; }
ScanRoot sysdrive(const char* rel) { return {K::SystemDrive, "", rel}; }

// Appended in place: GCC 12 reports a false bound on `"\"" + std::string&&`.
std::string quote_text(const std::filesystem::path& p) {
  std::string quoted = "\"";
  quoted += platform::to_utf8(p.native());
  quoted += '"';
  return quoted;
}

std::optional<std::wstring> variable(const std::string& name) {
  auto v = platform::environment_text(platform::to_wide(name).c_str());
  if (!v) return std::nullopt;
  return platform::to_wide(*v);
}

// A bare drive ("C:") stands for its root folder, not its current folder.
std::filesystem::path base_path(std::wstring value) {
  if (value.size() == 2 && value[1] == L':') value.push_back(L'\\');
  return std::filesystem::path(value);
}

std::filesystem::path join(const std::filesystem::path& base, const std::string& rel) {
  if (rel.empty()) return base;
  return platform::join_component(base, platform::to_wide(rel));
}

// The variable's value is taken literally; only the relative part is a pattern.
std::vector<std::filesystem::path> expand_glob(const std::filesystem::path& base, const std::string& pattern) {
  std::vector<platform::WildcardSegment> segments;
  std::string cur;
  for (char ch : pattern + "\\") {
    if (ch == '\\' || ch == '/') {
      if (!cur.empty()) segments.push_back(platform::star_segment(cur));
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  std::vector<std::filesystem::path> out;
  for (auto& p : platform::expand_wildcard_path(base, segments)) {
    if (path_exists_following_links(p)) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::filesystem::path> one_if_exists(const std::filesystem::path& p) {
  if (path_exists_following_links(p)) return {p};
  g_log.debug("扫描路径不存在，跳过: {}", quote_text(p));
  return {};
}

}  // namespace

bool path_exists_following_links(const std::filesystem::path& p) {
  HANDLE h = ::CreateFileW(platform::long_path_of(p).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return true;
  }
  // A file held without sharing still has readable attributes.
  return platform::attributes_of(p).has_value();
}

bool drive_root_exists(char letter) {
  platform::QuietDriveErrors quiet;  // an empty card reader must not raise a dialog
  wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
  auto a = platform::attributes_as_given(root);
  return a && (*a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<ScanRoot> category_scan_roots(CleanupCategory c) {
  using C = CleanupCategory;
  switch (c) {
    case C::WindowsTemp: return {env("TEMP"), env("TMP"), env("SYSTEMROOT", "Temp")};
    case C::SystemCache: return {env("SYSTEMROOT", "Prefetch"), env("LOCALAPPDATA", "Microsoft\\Windows\\Caches")};
    case C::BrowserCache:
      return {env("LOCALAPPDATA", "Microsoft\\Windows\\INetCache"),
              glob("LOCALAPPDATA", "Google\\Chrome\\User Data\\Default\\Cache"),
              glob("LOCALAPPDATA", "Google\\Chrome\\User Data\\Default\\Code Cache"),
              glob("LOCALAPPDATA", "Google\\Chrome\\User Data\\Default\\GPUCache"),
              glob("LOCALAPPDATA", "Google\\Chrome\\User Data\\Profile *\\Cache"),
              glob("LOCALAPPDATA", "Google\\Chrome\\User Data\\Profile *\\Code Cache"),
              glob("LOCALAPPDATA", "Google\\Chrome\\User Data\\ShaderCache"),
              glob("LOCALAPPDATA", "Microsoft\\Edge\\User Data\\Default\\Cache"),
              glob("LOCALAPPDATA", "Microsoft\\Edge\\User Data\\Default\\Code Cache"),
              glob("LOCALAPPDATA", "Microsoft\\Edge\\User Data\\Default\\GPUCache"),
              glob("LOCALAPPDATA", "Microsoft\\Edge\\User Data\\Profile *\\Cache"),
              glob("LOCALAPPDATA", "Microsoft\\Edge\\User Data\\Profile *\\Code Cache"),
              glob("LOCALAPPDATA", "Microsoft\\Edge\\User Data\\ShaderCache"),
              glob("LOCALAPPDATA", "Mozilla\\Firefox\\Profiles\\*\\cache2"),
              glob("APPDATA", "Mozilla\\Firefox\\Profiles\\*\\cache2"),
              env("LOCALAPPDATA", "BraveSoftware\\Brave-Browser\\User Data\\Default\\Cache"),
              env("LOCALAPPDATA", "BraveSoftware\\Brave-Browser\\User Data\\Default\\Code Cache"),
              env("APPDATA", "Opera Software\\Opera Stable\\Cache"),
              glob("LOCALAPPDATA", "Tencent\\QQBrowser\\User Data\\Default\\Cache"),
              glob("LOCALAPPDATA", "Tencent\\QQBrowser\\User Data\\Default\\Code Cache"),
              glob("LOCALAPPDATA", "360Chrome\\Chrome\\User Data\\Default\\Cache"),
              glob("LOCALAPPDATA", "360Chrome\\Chrome\\User Data\\Default\\Code Cache"),
              glob("LOCALAPPDATA", "360se6\\User Data\\Default\\Cache"),
              glob("LOCALAPPDATA", "UCBrowser\\User Data\\Default\\Cache"),
              glob("LOCALAPPDATA", "Vivaldi\\User Data\\Default\\Cache"),
              glob("LOCALAPPDATA", "YandexBrowser\\User Data\\Default\\Cache"),
              glob("LOCALAPPDATA", "CentBrowser\\User Data\\Default\\Cache")};
    case C::RecycleBin: {
      std::vector<ScanRoot> roots;
      for (char l = 'A'; l <= 'Z'; ++l) {
        if (drive_root_exists(l)) roots.push_back({K::Path, "", std::string(1, l) + ":\\$Recycle.Bin"});
      }
      return roots;
    }
    case C::WindowsUpdate: return {env("SYSTEMROOT", "SoftwareDistribution\\Download")};
    case C::DeliveryOptimization:
      return {env("SYSTEMROOT", "SoftwareDistribution\\DeliveryOptimization"),
              env("SYSTEMROOT",
                  "ServiceProfiles\\NetworkService\\AppData\\Local\\Microsoft\\Windows\\DeliveryOptimization\\Cache")};
    case C::WindowsDefenderCache:
      return {env("PROGRAMDATA", "Microsoft\\Windows Defender\\LocalCopy"),
              env("PROGRAMDATA", "Microsoft\\Windows Defender\\Support"),
              env("PROGRAMDATA", "Microsoft\\Windows Defender\\Scans\\History\\Service")};
    case C::ThumbnailCache:
      return {env("LOCALAPPDATA", "Microsoft\\Windows\\Explorer"),
              glob("SYSTEMDRIVE", "Users\\*\\AppData\\Local\\Microsoft\\Windows\\Explorer")};
    case C::LogFiles: return {env("SYSTEMROOT", "Logs"), env("LOCALAPPDATA", "CrashDumps")};
    case C::MemoryDump: return {env("SYSTEMROOT", "Minidump"), env("SYSTEMROOT", "MEMORY.DMP")};
    case C::OldWindowsInstallation:
      return {sysdrive("Windows.old"), sysdrive("$Windows.~BT"), sysdrive("$Windows.~WS")};
    case C::AppCache: return {env("LOCALAPPDATA", "Microsoft\\Windows\\WebCache")};
    case C::ThirdPartyAppCache:
      return {glob("APPDATA", "discord\\Cache"),
              glob("APPDATA", "discord\\Code Cache"),
              glob("APPDATA", "discord\\GPUCache"),
              glob("APPDATA", "discord\\ShaderCache"),
              glob("APPDATA", "Slack\\Cache"),
              glob("APPDATA", "Microsoft\\Teams\\Cache"),
              glob("APPDATA", "Microsoft\\Teams\\GPUCache"),
              glob("LOCALAPPDATA", "Steam\\htmlcache"),
              glob("LOCALAPPDATA", "EpicGamesLauncher\\Saved\\webcache"),
              glob("LOCALAPPDATA", "Netease\\CloudMusic\\Cache"),
              glob("APPDATA", "Tencent\\QQMusic\\Cache")};
    case C::FontCache: return {env("SYSTEMROOT", "ServiceProfiles\\LocalService\\AppData\\Local\\FontCache")};
    case C::WindowsErrorReports:
      return {env("LOCALAPPDATA", "Microsoft\\Windows\\WER"), env("PROGRAMDATA", "Microsoft\\Windows\\WER")};
    case C::InstallerTemp:
      return {env("SYSTEMROOT", "Installer\\$PatchCache$"), env("LOCALAPPDATA", "Downloaded Installations")};
    case C::ClipboardCache: return {env("LOCALAPPDATA", "Microsoft\\Windows\\Clipboard")};
    case C::ShaderCache:
      return {env("SYSTEMROOT", "System32\\d3d_cache"), env("LOCALAPPDATA", "D3DSCache"),
              env("LOCALAPPDATA", "AMD\\DxCache"), env("LOCALAPPDATA", "NVIDIA\\DXCache"),
              env("LOCALAPPDATA", "Intel\\ShaderCache")};
  }
  return {};
}

std::vector<std::string> category_file_patterns(CleanupCategory c) {
  switch (c) {
    case CleanupCategory::ThumbnailCache: return {"thumbcache_*.db", "iconcache_*.db"};
    case CleanupCategory::LogFiles: return {"*.log", "*.etl", "*.evtx"};
    case CleanupCategory::MemoryDump: return {"*.dmp", "MEMORY.DMP"};
    default: return {"*"};
  }
}

std::vector<std::filesystem::path> expand_scan_root(const ScanRoot& root) {
  switch (root.kind) {
    case K::Path: return one_if_exists(std::filesystem::path(platform::to_wide(root.relative)));
    case K::Env: {
      auto value = variable(root.variable);
      if (!value) return {};
      return one_if_exists(join(base_path(*value), root.relative));
    }
    case K::SystemDrive: {
      std::wstring drive;
      if (auto d = variable("SYSTEMDRIVE")) {
        drive = *d;
      } else if (auto r = variable("SYSTEMROOT")) {
        drive = r->substr(0, 2);
      } else {
        drive = L"C:";
      }
      while (!drive.empty() && drive.back() == L'\\') drive.pop_back();
      while (!drive.empty() && drive.back() == L'/') drive.pop_back();
      drive.push_back(L'\\');
      return one_if_exists(join(std::filesystem::path(drive), root.relative));
    }
    case K::EnvGlob: {
      auto value = variable(root.variable);
      if (!value) {
        g_log.debug("环境变量不存在，跳过 Glob 展开: {}", root.variable);
        return {};
      }
      auto found = expand_glob(base_path(*value), root.relative);
      g_log.debug("Glob 展开 '{}' 得到 {} 个路径", root.relative, found.size());
      return found;
    }
  }
  return {};
}

}  // namespace marsolin::scanner::junk
