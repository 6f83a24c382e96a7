#include "scanner/registry/context_menu_rules.h"

#include <algorithm>
#include <unordered_map>

#include "core/strfmt.h"
#include "platform/case_fold.h"
#include "scanner/registry/command_path.h"

namespace marsolin::registry {
namespace {

constexpr std::string_view k_handler_marker = "shellex\\contextmenuhandlers";
constexpr std::string_view k_classes = "software\\classes\\";

}  // namespace

const std::array<ContextMenuLocation, 11> k_context_menu_locations = {{
    {"file", "*\\shell"},
    {"folder", "Directory\\shell"},
    {"background", "Directory\\Background\\shell"},
    {"drive", "Drive\\shell"},
    {"library", "LibraryFolder\\Background\\shell"},
    {"file", "*\\shellex\\ContextMenuHandlers"},
    {"folder", "Directory\\shellex\\ContextMenuHandlers"},
    {"background", "Directory\\Background\\shellex\\ContextMenuHandlers"},
    {"folder", "Folder\\shellex\\ContextMenuHandlers"},
    {"drive", "Drive\\shellex\\ContextMenuHandlers"},
    {"file", "AllFilesystemObjects\\shellex\\ContextMenuHandlers"},
}};

bool is_handler_subpath(std::string_view reg_subpath) {
  return platform::lower_full(reg_subpath).find(k_handler_marker) != std::string::npos;
}

ContextMenuRisk context_menu_risk(bool handler, std::string_view exe_status, bool machine_wide) {
  if (handler && exe_status != "missing") return {"danger", true};
  return {machine_wide ? "caution" : "safe", false};
}

std::vector<ContextMenuEntry> merge_context_menu_entries(std::vector<ContextMenuEntry> entries) {
  std::unordered_map<std::string, std::size_t> slot_of;
  std::vector<ContextMenuEntry> merged;
  for (auto& entry : entries) {
    auto key = platform::lower_full(entry.reg_subpath);
    auto found = slot_of.find(key);
    if (found == slot_of.end()) {
      slot_of.emplace(std::move(key), merged.size());
      merged.push_back(std::move(entry));
      continue;
    }
    auto& kept = merged[found->second];
    if (kept.exe_status == "missing") continue;
    if (entry.exe_status == "missing" || (kept.reg_root == "HKLM" && entry.reg_root == "HKCU")) {
      kept = std::move(entry);
    }
  }
  return merged;
}

void sort_context_menu_entries(std::vector<ContextMenuEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const ContextMenuEntry& a, const ContextMenuEntry& b) {
    return cmp_kind_then_name(a.exe_status, a.display_name, b.exe_status, b.display_name);
  });
}

bool is_deletable_context_menu_path(std::string_view reg_subpath) {
  if (reg_subpath.find('\0') != std::string_view::npos) return false;
  auto lower = platform::lower_full(reg_subpath);
  std::string_view text(lower);
  if (!text.starts_with(k_classes)) return false;
  text.remove_prefix(k_classes.size());
  for (const auto& location : k_context_menu_locations) {
    auto prefix = platform::lower_full(location.path) + "\\";
    if (!text.starts_with(prefix)) continue;
    auto rest = text.substr(prefix.size());
    if (!rest.empty() && rest.find('\\') == std::string_view::npos) return true;
  }
  return false;
}

std::string context_menu_backup_name(std::string_view reg_root, std::string_view reg_subpath, std::string_view stamp,
                                     unsigned n) {
  std::string safe;
  for (char c : reg_subpath) {
    auto u = static_cast<unsigned char>(c);
    if (c == '*') {
      safe += "all";
    } else if (u < 0x20 || u == 0x7F || std::string_view("\\/<>:\"|?").find(c) != std::string_view::npos) {
      safe += '_';
    } else {
      safe += c;
    }
  }
  std::string name = std::string(reg_root) + "_" + safe + "_" + std::string(stamp);
  if (n > 0) name += strfmt("_{}", n);
  return name + ".reg";
}

}  // namespace marsolin::registry
