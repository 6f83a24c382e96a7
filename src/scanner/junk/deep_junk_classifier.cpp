#include "scanner/junk/deep_junk_classifier.h"

#include <array>

#include "scanner/junk/categories.h"

namespace marsolin::scanner::junk {
namespace {

using sv = std::string_view;

constexpr sv k_prefilter[] = {
    "\\appdata\\",
    "\\windows\\",
    "\\programdata\\",
    "\\windows.old\\",
    "\\$windows.~bt\\",
    "\\$windows.~ws\\",
    "\\google\\",
    "\\microsoft\\edge\\",
    "\\bravesoftware\\",
    "\\mozilla\\firefox\\",
    "\\opera software\\",
    "\\tencent\\qqbrowser\\",
    "\\360chrome\\",
    "\\360se6\\",
    "\\sogouexplorer\\",
    "\\ucbrowser\\",
    "\\2345explorer\\",
    "\\liebao\\",
    "\\vivaldi\\",
    "\\yandexbrowser\\",
    "\\centbrowser\\",
    "\\discord\\",
    "\\slack\\",
    "\\microsoft\\teams\\",
    "\\steam\\",
    "\\epicgameslauncher\\",
    "\\netease\\cloudmusic\\",
    "\\tencent\\qqmusic\\",
};

constexpr sv k_shader[] = {
    "\\windows\\system32\\d3d_cache\\",         "\\appdata\\local\\d3dscache\\",
    "\\appdata\\local\\amd\\dxcache\\",         "\\appdata\\local\\nvidia\\dxcache\\",
    "\\appdata\\local\\nvidia\\glcache\\",      "\\appdata\\local\\nvidia\\dxc\\",
    "\\appdata\\local\\nvidia\\computecache\\", "\\appdata\\local\\intel\\shadercache\\",
};

constexpr sv k_defender[] = {
    "\\programdata\\microsoft\\windows defender\\localcopy\\",
    "\\programdata\\microsoft\\windows defender\\support\\",
    "\\programdata\\microsoft\\windows defender\\scans\\history\\service\\",
};

constexpr sv k_old_windows[] = {"\\windows.old\\", "\\$windows.~bt\\", "\\$windows.~ws\\"};

constexpr sv k_excluded[] = {
    "\\$recycle.bin\\",
    "\\system volume information\\",
    "\\program files\\",
    "\\program files (x86)\\",
    "\\users\\default\\",
    "\\windows\\system32\\",
    "\\windows\\syswow64\\",
    "\\windows\\winsxs\\",
    "\\windows\\assembly\\",
    "\\windows\\servicing\\",
    "\\programdata\\microsoft\\windows defender\\",
    "\\appdata\\local\\packages\\",
    "\\ebwebview\\default\\",
    "\\local storage\\",
    "\\indexeddb\\",
    "\\session storage\\",
    "\\databases\\",
    "\\file system\\",
};

constexpr sv k_browser_roots[] = {
    "\\google\\chrome\\user data\\",
    "\\microsoft\\edge\\user data\\",
    "\\bravesoftware\\brave-browser\\user data\\",
    "\\mozilla\\firefox\\profiles\\",
    "\\opera software\\opera stable\\",
    "\\tencent\\qqbrowser\\",
    "\\360chrome\\chrome\\user data\\",
    "\\360se6\\user data\\",
    "\\sogouexplorer\\",
    "\\ucbrowser\\user data\\",
    "\\2345explorer\\",
    "\\liebao\\user data\\",
    "\\vivaldi\\user data\\",
    "\\yandexbrowser\\user data\\",
    "\\opera software\\opera gx stable\\",
    "\\centbrowser\\user data\\",
};

constexpr sv k_browser_caches[] = {
    "\\cache\\",           "\\code cache\\",     "\\gpucache\\",          "\\shadercache\\",
    "\\cache2\\",          "\\grshadercache\\",  "\\graphitedawncache\\", "\\dawngraphitecache\\",
    "\\dawnwebgpucache\\", "\\service worker\\", "\\scriptcache\\",       "\\media cache\\",
    "\\jump list icons\\", "\\startupcache\\",   "\\cache-tmp\\",         "\\crash reports\\",
};

constexpr sv k_app_cache_names[] = {
    "cache",         "caches",    "cache2",     ".cache",         "cache data",  "code cache",   "gpucache",
    "shadercache",   "d3dscache", "crashdumps", "service worker", "media cache", "startupcache", "cache-tmp",
    "crash reports", "npm-cache", "pnpm-cache", "cacheddata",     ".pnpm-store",
};

constexpr sv k_third_party_apps[] = {
    "\\discord\\",
    "\\slack\\",
    "\\microsoft\\teams\\",
    "\\steam\\",
    "\\epicgameslauncher\\saved\\",
    "\\netease\\cloudmusic\\",
    "\\tencent\\qqmusic\\",
};

constexpr sv k_third_party_caches[] = {"\\cache\\",       "\\code cache\\", "\\gpucache\\",
                                       "\\shadercache\\", "\\htmlcache\\",  "\\webcache\\"};

template <std::size_t N>
bool contains_any(sv s, const sv (&markers)[N]) {
  for (sv m : markers) {
    if (s.find(m) != sv::npos) return true;
  }
  return false;
}

bool contains(sv s, sv m) { return s.find(m) != sv::npos; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char fold(char c) { return c == '/' ? '\\' : lower(c); }

bool equals_ascii_nocase(sv a, sv b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

sv file_name(sv s) {
  auto cut = s.rfind('\\');
  return cut == sv::npos ? s : s.substr(cut + 1);
}

bool is_gpu_shader_cache_path(sv s) { return contains_any(s, k_shader); }

bool is_deep_junk_excluded_path(sv s) {
  return contains_any(s, k_excluded) && !is_gpu_shader_cache_path(s) && !contains_any(s, k_defender);
}

bool is_browser_cache_path(sv s) { return contains_any(s, k_browser_roots) && contains_any(s, k_browser_caches); }

bool is_app_cache_path(sv s) {
  if (contains(s, "\\appdata\\local\\packages\\")) return false;
  sv rest;
  bool found = false;
  for (sv m : {sv("\\appdata\\local\\"), sv("\\appdata\\locallow\\"), sv("\\appdata\\roaming\\")}) {
    auto at = s.find(m);
    if (at != sv::npos) {
      rest = s.substr(at + m.size());
      found = true;
      break;
    }
  }
  if (!found) return false;
  // Every piece but the last (the file name) is a folder.
  std::size_t from = 0;
  for (;;) {
    auto cut = rest.find('\\', from);
    if (cut == sv::npos) return false;
    sv piece = rest.substr(from, cut - from);
    for (sv name : k_app_cache_names) {
      if (equals_ascii_nocase(piece, name)) return true;
    }
    from = cut + 1;
  }
}

bool is_third_party_app_cache_path(sv s) {
  return contains_any(s, k_third_party_apps) && contains_any(s, k_third_party_caches);
}

bool is_thumbnail_cache_path(sv s) {
  if (!contains(s, "\\appdata\\local\\microsoft\\windows\\explorer\\")) return false;
  sv name = file_name(s);
  if (name == "iconcache.db") return true;
  return (name.starts_with("thumbcache_") || name.starts_with("iconcache_")) && name.ends_with(".db");
}

bool is_windows_log_path(sv s) {
  if (!contains(s, "\\windows\\logs\\") || contains(s, "\\windows\\logs\\cbs\\")) return false;
  sv name = file_name(s);
  auto dot = name.rfind('.');
  if (dot == sv::npos || dot == 0) return false;
  sv ext = name.substr(dot + 1);
  return ext == "log" || ext == "etl" || ext == "evtx";
}

// The second characters of the markers: a position is worth a look only
// when the character after the separator is one of them.
constexpr std::array<bool, 256> k_second = [] {
  std::array<bool, 256> t{};
  for (sv m : k_prefilter) {
    unsigned char c = static_cast<unsigned char>(m[1]);
    t[c] = true;
    if (c >= 'a' && c <= 'z') t[c - 'a' + 'A'] = true;
  }
  return t;
}();

bool marker_at(sv path, std::size_t at, sv marker) {
  if (path.size() - at < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (fold(path[at + i]) != marker[i]) return false;
  }
  return true;
}

}  // namespace

bool deep_junk_prefilter(sv path) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] != '\\' && path[i] != '/') continue;
    if (!k_second[static_cast<unsigned char>(path[i + 1])]) continue;
    for (sv m : k_prefilter) {
      if (marker_at(path, i, m)) return true;
    }
  }
  return false;
}

std::uint8_t classify_deep_junk_path(sv path, std::string& scratch) {
  if (!deep_junk_prefilter(path)) return k_not_junk;
  scratch.clear();
  scratch.reserve(path.size());
  for (char c : path) scratch.push_back(fold(c));
  return deep_junk_rules(scratch);
}

std::uint8_t deep_junk_rules(sv s) {
  using C = CleanupCategory;
  auto code = [](C c) { return code_of(c); };

  if (is_gpu_shader_cache_path(s)) return code(C::ShaderCache);
  if (contains_any(s, k_defender)) return code(C::WindowsDefenderCache);
  if (contains_any(s, k_old_windows)) return code(C::OldWindowsInstallation);
  if (is_deep_junk_excluded_path(s)) return k_not_junk;
  if (contains(s, "\\appdata\\local\\temp\\") || contains(s, "\\windows\\temp\\") ||
      contains(s, "\\windows\\systemtemp\\")) {
    return code(C::WindowsTemp);
  }
  if (contains(s, "\\windows\\softwaredistribution\\deliveryoptimization\\") ||
      contains(
          s,
          "\\windows\\serviceprofiles\\networkservice\\appdata\\local\\microsoft\\windows\\deliveryoptimization\\")) {
    return code(C::DeliveryOptimization);
  }
  if (contains(s, "\\appdata\\local\\microsoft\\windows\\inetcache\\")) return code(C::BrowserCache);
  if (contains(s, "\\windows\\prefetch\\") || contains(s, "\\appdata\\local\\microsoft\\windows\\caches\\") ||
      contains(s, "\\windows\\performance\\winsat\\") || contains(s, "\\programdata\\nvidia corporation\\nv_cache\\")) {
    return code(C::SystemCache);
  }
  if (is_browser_cache_path(s)) return code(C::BrowserCache);
  if (is_app_cache_path(s)) return code(C::AppCache);
  if (is_third_party_app_cache_path(s)) return code(C::ThirdPartyAppCache);
  if (contains(s, "\\windows\\softwaredistribution\\download\\")) return code(C::WindowsUpdate);
  if (is_thumbnail_cache_path(s)) return code(C::ThumbnailCache);
  if (contains(s, "\\appdata\\local\\crashdumps\\") || contains(s, "\\windows\\minidump\\") ||
      contains(s, "\\appdata\\local\\microsoft\\windows\\wer\\") ||
      contains(s, "\\programdata\\microsoft\\windows\\wer\\")) {
    return code(C::WindowsErrorReports);
  }
  if (s.ends_with("\\windows\\memory.dmp") || contains(s, "\\windows\\livekernelreports\\")) return code(C::MemoryDump);
  if (is_windows_log_path(s) || contains(s, "\\windows\\panther\\") ||
      contains(s, "\\programdata\\usoshared\\logs\\")) {
    return code(C::LogFiles);
  }
  if (contains(s, "\\appdata\\local\\downloaded installations\\") ||
      contains(s, "\\windows\\installer\\$patchcache$\\") || contains(s, "\\programdata\\nvidia\\downloader\\")) {
    return code(C::InstallerTemp);
  }
  if (contains(s, "\\appdata\\local\\microsoft\\windows\\webcache\\")) return code(C::AppCache);
  if (contains(s, "\\windows\\serviceprofiles\\localservice\\appdata\\local\\fontcache\\")) return code(C::FontCache);
  if (contains(s, "\\appdata\\local\\microsoft\\windows\\clipboard\\")) return code(C::ClipboardCache);
  return k_not_junk;
}

std::uint8_t classify_deep_junk_path(sv path) {
  std::string scratch;
  return classify_deep_junk_path(path, scratch);
}

}  // namespace marsolin::scanner::junk
