#include "scanner/ai_tool_cleaner/tool_table.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace marsolin::scanner::ai_tools {
namespace {

constexpr std::array<std::string_view, 17> k_cache_dir_names = {
    "Cache",
    "cache",
    "Code Cache",
    "CachedData",
    "CachedExtensions",
    "CachedExtensionVSIXs",
    "CachedProfilesData",
    "GPUCache",
    "GPUPersistentCache",
    "GrShaderCache",
    "DawnGraphiteCache",
    "GraphiteDawnCache",
    "DawnWebGPUCache",
    "ShaderCache",
    "ScriptCache",
    "Crashpad",
    "logs",
};

constexpr std::array<std::string_view, 4> k_skipped_dir_names = {".git", "plugins", "extensions", "node_modules"};

std::string join(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out(base);
  if (out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// ASCII letters in either case; "/" and "\" alike, as a prefix may hold either.
bool same_component(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c == '/' ? '\\' : platform::ascii_lower(c); };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The end of the next name after `at` (up to a separator or the end).
std::size_t name_end(std::string_view p, std::size_t at) {
  while (at < p.size() && !is_separator(p[at])) ++at;
  return at;
}

}  // namespace

ProfileRoots resolve_profile_roots() {
  ProfileRoots r;
  r.home = platform::environment_text(L"USERPROFILE").value_or("C:\\Users\\Default");
  r.local = platform::environment_text(L"LOCALAPPDATA").value_or(join(join(r.home, "AppData"), "Local"));
  r.roaming = platform::environment_text(L"APPDATA").value_or(join(join(r.home, "AppData"), "Roaming"));
  return r;
}

std::vector<AiToolDefinition> ai_tool_definitions(const ProfileRoots& p) {
  const std::string& home = p.home;
  const std::string& local = p.local;
  const std::string& roaming = p.roaming;
  return {
      {"claude-code", "Claude Code", {join(home, ".claude")}, {}},
      {"codex", "Codex", {join(home, ".codex")}, {".tmp"}},
      {"dsh",
       "DeepSeek（dsh）",
       {join(home, ".dsh"), join(home, ".dsh-wallpaper-engine"), join(join(roaming, "@deepseek-ai"), "dsh-desktop")},
       {}},
      {"cursor", "Cursor", {join(roaming, "Cursor")}, {}},
      {"trae", "Trae", {join(roaming, "Trae"), join(roaming, "Trae CN"), join(roaming, "TRAE SOLO CN")}, {}},
      {"workbuddy", "WorkBuddy", {join(local, "WorkBuddy"), join(roaming, "WorkBuddy"), join(home, ".workbuddy")}, {}},
      {"devin", "Devin", {join(roaming, "devin")}, {}},
      {"windsurf", "Windsurf", {join(roaming, "Windsurf")}, {}},
      {"codeium", "Codeium / Windsurf", {join(home, ".codeium")}, {}},
      {"continue", "Continue", {join(home, ".continue")}, {}},
      {"codebuddy", "CodeBuddy", {join(home, ".codebuddy")}, {}},
      {"gemini", "Gemini CLI", {join(home, ".gemini")}, {}},
      {"antigravity", "Antigravity", {join(roaming, "Antigravity")}, {}},
      {"kimi", "Kimi", {join(roaming, "kimi-desktop")}, {}},
      {"doubao", "豆包（Doubao）", {join(local, "Doubao")}, {"downloads"}},
      {"qwen", "Qwen Code", {join(home, ".qwen")}, {}},
      {"grok", "Grok Build", {join(home, ".grok")}, {}},
  };
}

bool is_cache_dir_name(std::string_view name, const AiToolDefinition& tool) {
  return std::find(k_cache_dir_names.begin(), k_cache_dir_names.end(), name) != k_cache_dir_names.end() ||
         std::find(tool.extra_cache_names.begin(), tool.extra_cache_names.end(), name) != tool.extra_cache_names.end();
}

bool is_skipped_dir_name(std::string_view name) {
  return std::find(k_skipped_dir_names.begin(), k_skipped_dir_names.end(), name) != k_skipped_dir_names.end();
}

std::vector<PathComponent> path_components(std::string_view p) {
  std::vector<PathComponent> out;
  std::size_t at = 0;
  bool rooted = false;
  if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    // "\\?\C:", "\\?\UNC\server\share", "\\.\device" or "\\server\share".
    std::size_t end = 2;
    std::size_t names = 2;
    if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && is_separator(p[3])) {
      std::size_t first = name_end(p, 4);
      names = same_component(p.substr(4, first - 4), "UNC") ? 2 : 0;
      end = first;
    }
    for (std::size_t i = 0; i < names; ++i) end = name_end(p, end < p.size() && is_separator(p[end]) ? end + 1 : end);
    out.push_back({p.substr(0, end), end});
    at = end;
    rooted = true;
  } else if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    out.push_back({p.substr(0, 2), 2});
    at = 2;
  }
  if (at < p.size() && is_separator(p[at])) {
    out.push_back({p.substr(at, 1), at + 1});
    rooted = true;
  }
  bool first = out.empty() && !rooted;
  while (at < p.size()) {
    while (at < p.size() && is_separator(p[at])) ++at;
    if (at >= p.size()) break;
    std::size_t end = name_end(p, at);
    std::string_view name = p.substr(at, end - at);
    // A leading "." stays, so a relative "./x" is told from "x".
    if (name != "." || first) out.push_back({name, end});
    first = false;
    at = end;
  }
  return out;
}

bool is_managed_cache_path(const ProfileRoots& roots, std::string_view path) {
  // Windows cuts a text at NUL and would act on a shorter path than judged.
  if (path.find('\0') != std::string_view::npos) return false;
  auto parts = path_components(path);
  if (parts.empty() || parts.front().text == ".") return false;
  if (std::any_of(parts.begin(), parts.end(), [](const PathComponent& c) { return c.text == ".."; })) return false;
  const PathComponent& last = parts.back();
  if (last.text == "\\" || last.text == "/" || parts.size() == 1) return false;
  if (platform::to_utf8(platform::to_wide(last.text)) != last.text) return false;

  for (const auto& tool : ai_tool_definitions(roots)) {
    if (!is_cache_dir_name(last.text, tool)) continue;
    for (const auto& root : tool.roots) {
      auto root_parts = path_components(root);
      if (root_parts.empty() || root_parts.size() >= parts.size()) continue;
      bool under = true;
      for (std::size_t i = 0; i < root_parts.size() && under; ++i) {
        under = same_component(root_parts[i].text, parts[i].text);
      }
      if (!under) continue;
      // A link between the root and the last name would lead the removal
      // out of the tool's folder.
      for (std::size_t i = root_parts.size(); i + 1 < parts.size(); ++i) {
        auto prefix = std::filesystem::path(platform::to_wide(path.substr(0, parts[i].end)));
        if (platform::is_link_path(prefix)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace marsolin::scanner::ai_tools
