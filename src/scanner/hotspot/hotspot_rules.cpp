#include "scanner/hotspot/hotspot_rules.h"

#include <algorithm>
#include <array>

namespace marsolin::scanner::hotspot {
namespace {

constexpr std::string_view k_cache_name_markers[] = {"cache",     "caches",      "tmp",       "temp",  "log",
                                                     "logs",      "download",    "downloads", "thumb", "thumbnails",
                                                     "crashdump", "crashreport", "backup"};

constexpr std::string_view k_protected_folder_names[] = {"Windows",
                                                         "Windows.old",
                                                         "WinSxS",
                                                         "System32",
                                                         "SysWOW64",
                                                         "System Volume Information",
                                                         "$Recycle.Bin",
                                                         "$WINDOWS.~BT",
                                                         "$WINDOWS.~WS",
                                                         "Recovery",
                                                         "PerfLogs",
                                                         "Program Files",
                                                         "Program Files (x86)",
                                                         "Intel",
                                                         "AMD",
                                                         "NVIDIA",
                                                         "Boot",
                                                         "EFI",
                                                         "softwaredistribution"};

constexpr std::string_view k_appdata_system_child_names[] = {
    "comms", "windows", "history", "inetcache", "inetcookies", "systemcertificates", "connecteddevicesplatform"};

struct Area {
  std::string_view marker;
  std::string_view parent_type;
};
constexpr std::array<Area, 7> k_areas = {{
    {"\\appdata\\local\\", "Local"},
    {"\\appdata\\roaming\\", "Roaming"},
    {"\\appdata\\locallow\\", "LocalLow"},
    {"\\program files (x86)\\", "Program Files (x86)"},
    {"\\program files\\", "Program Files"},
    {"\\windows\\", "Windows"},
    {"\\users\\", "Users"},
}};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string_view parent_type_of(std::string_view lower_path) {
  for (const auto& area : k_areas) {
    if (contains(lower_path, area.marker)) return area.parent_type;
  }
  return "System";
}

}  // namespace

std::string lower_for_match(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + 32));
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x84 &&
               static_cast<unsigned char>(text[i + 2]) == 0xAA) {
      out.push_back('k');  // KELVIN SIGN
      i += 2;
    } else if (c == 0xC4 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB0) {
      out.append("i\xCC\x87");  // LATIN CAPITAL LETTER I WITH DOT ABOVE
      i += 1;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool is_valid_name(std::wstring_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<std::uint32_t>(name[i]);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= name.size()) return false;
      auto d = static_cast<std::uint32_t>(name[i + 1]);
      if (d < 0xDC00 || d > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

bool is_skipped_top_level_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '$') return true;
  for (auto skipped : {"recovery", "msocache", "config.msi", "System Volume Information"}) {
    if (equals_ascii_ci(name, skipped)) return true;
  }
  return false;
}

bool is_protected_hotspot_path(std::string_view path) {
  std::string lower = lower_for_match(path);
  auto cut = lower.rfind('\\');
  std::string_view last = cut == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(cut + 1);
  for (auto name : k_protected_folder_names) {
    if (equals_ascii_ci(last, name)) return true;
  }
  return contains(lower, "\\windows\\") || ends_with(lower, "\\windows") || contains(lower, "\\program files\\") ||
         contains(lower, "\\program files (x86)\\");
}

HotspotFolder classify_hotspot_folder(std::string_view path, const FolderTotals& totals, std::uint8_t depth,
                                      bool whole_drive) {
  HotspotFolder f;
  f.path = std::string(path);
  f.name = std::string(last_component(path));
  std::string lower_path = lower_for_match(path);
  std::string lower_name = lower_for_match(f.name);
  f.is_cache = std::any_of(std::begin(k_cache_name_markers), std::end(k_cache_name_markers),
                           [&](std::string_view m) { return contains(lower_name, m); }) ||
               contains(lower_path, "\\temp\\") || ends_with(lower_path, "\\temp");
  f.is_program = contains(lower_path, "\\programs\\") || contains(lower_path, "\\program files\\") ||
                 contains(lower_path, "\\program files (x86)\\");
  f.parent_type = std::string(parent_type_of(lower_path));
  f.is_protected = is_protected_hotspot_path(path);
  f.is_safe_to_clean = f.is_cache && !f.is_program && !f.is_protected && !whole_drive;
  f.total_size = totals.total_size;
  f.file_count = totals.file_count;
  f.last_modified = totals.last_modified;
  f.depth = depth;
  return f;
}

std::uint8_t appdata_candidate_depth(std::string_view path, const FolderTotals& totals, std::string_view appdata_root,
                                     std::size_t depth_limit, std::uint64_t threshold) {
  if (totals.total_size < threshold) return 0;
  std::string lower_name = lower_for_match(last_component(path));
  for (auto name : k_appdata_system_child_names) {
    if (lower_name == name) return 0;
  }
  auto k = depth_below(appdata_root, path);
  if (!k || *k < 1 || *k > depth_limit + 1) return 0;
  return static_cast<std::uint8_t>(std::min<std::size_t>(*k, 255));
}

std::vector<HotspotCandidate> appdata_candidates(const FolderSizeMap& folders, std::string_view appdata_root,
                                                 std::size_t depth_limit, std::uint64_t threshold) {
  std::vector<HotspotCandidate> out;
  for (const auto& [path, totals] : folders) {
    if (auto depth = appdata_candidate_depth(path, totals, appdata_root, depth_limit, threshold)) {
      out.push_back({path, totals, depth});
    }
  }
  return out;
}

bool is_appdata_child_at_depth(const HotspotCandidate& candidate, std::string_view folder, std::uint8_t depth) {
  if (candidate.depth != depth) return false;
  auto parent = parent_key(candidate.path);
  return parent && same_path(*parent, folder);
}

std::vector<HotspotFolder> build_hotspot_children(std::string_view folder, std::uint8_t limit, const ChildMap& children,
                                                  bool whole_drive) {
  std::vector<HotspotFolder> out;
  auto it = children.find(folder_key(folder));
  if (it == children.end()) return out;
  for (const auto& child : it->second) {
    if (out.size() == 3) break;
    if (child.depth > limit) continue;
    HotspotFolder f = classify_hotspot_folder(child.path, child.totals, child.depth, whole_drive);
    if (child.depth < limit) f.children = build_hotspot_children(child.path, limit, children, whole_drive);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace marsolin::scanner::hotspot
