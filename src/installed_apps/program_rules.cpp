#include "installed_apps/program_rules.h"

#include <algorithm>
#include <array>

#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/command_line.h"

namespace marsolin::installed_apps {
namespace {

constexpr std::array<std::string_view, 40> k_protected_names = {
    "visual c++",
    "microsoft .net",
    ".net framework",
    ".net runtime",
    ".net sdk",
    "windows sdk",
    "windows software development kit",
    "microsoft edge",
    "microsoft edge update",
    "microsoft visual studio installer",
    "webview2",
    "directx",
    "xna framework",
    "visual j#",
    "media video",
    "redistributable",
    "runtime",
    "framework",
    "microsoft xna",
    "microsoft visual j#",
    "nvidia graphics driver",
    "amd chipset",
    "intel(r) management engine",
    "graphics driver",
    "processor graphics",
    "wireless",
    "adapter driver",
    "driver install",
    "audio driver",
    "realtek",
    "chipset",
    "bluetooth",
    "ethernet",
    "management engine",
    "serial io",
    "rapid storage",
    "thunderbolt",
    "card reader",
    "touchpad",
    "fingerprint",
};

struct CategoryRule {
  std::string_view category;
  std::vector<std::string_view> keywords;
};

const std::vector<CategoryRule>& category_rules() {
  static const std::vector<CategoryRule> rules = {
      {"driver", {"driver", "chipset", "graphics", "realtek", "bluetooth", "nvidia", "drvceo", "displaylink"}},
      {"runtime", {"runtime", "redistributable", "framework", ".net", "visual c++", "directx", "xna", "webview2"}},
      {"system", {"microsoft", "windows"}},
      {"game", {"gog.com", "epic games", "steam", "ubisoft", "electronic arts"}},
  };
  return rules;
}

struct MoveBlockRule {
  std::string_view reason;
  std::vector<std::string_view> patterns;
};

const std::vector<MoveBlockRule>& move_block_rules() {
  static const std::vector<MoveBlockRule> rules = {
      {"Office 的自我修复会在启动时重建自己的目录，把搬迁链接覆盖掉，导致打不开文档",
       {"\\microsoft office\\", "\\office16\\", "\\office15\\", "clicktorun"}},
      {"Edge 的更新服务会替换掉搬迁链接，且扩展签名会失效", {"\\microsoft\\edge\\", "\\microsoft edge\\"}},
      {"Chrome 的更新服务会替换掉搬迁链接，且扩展签名会失效", {"\\google\\chrome\\"}},
      {".NET 被大量程序硬编码引用，搬走后这些程序会启动失败", {"\\microsoft.net\\", "\\dotnet\\shared\\"}},
      {"这是 Windows 自身的一部分，搬走会导致系统无法正常启动",
       {"\\windows\\system32\\", "\\windows\\syswow64\\", "\\windows\\winsxs\\"}},
      {"驱动路径硬编码在系统服务里，搬走后可能蓝屏", {"\\nvidia corporation\\", "\\amd\\", "\\intel\\graphics\\"}},
      {"商店应用走 AppX 部署机制，不认文件系统重定向", {"\\windowsapps\\"}},
  };
  return rules;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool has_separator(std::string_view text) { return text.find_first_of("\\/") != std::string_view::npos; }

// Every position of `ext` in `text`, ASCII letters compared without case.
std::vector<std::size_t> occurrences(std::string_view text, std::string_view ext) {
  std::string lowered = platform::ascii_lower(text);
  std::vector<std::size_t> out;
  for (auto at = lowered.find(ext); at != std::string::npos; at = lowered.find(ext, at + 1)) out.push_back(at);
  return out;
}

SplitCommand split_at(std::string_view text, std::size_t program_end) {
  return {std::string(text.substr(0, program_end)), split_command_args(trim_space(text.substr(program_end)))};
}

constexpr std::array<std::string_view, 4> k_extensions = {".exe", ".com", ".bat", ".cmd"};

}  // namespace

std::vector<std::string> split_command_args(std::string_view text) { return platform::split_outside_quotes(text, ' '); }

Result<SplitCommand> split_uninstall_command(std::string_view command, const PathProbe& probe) {
  std::string_view text = trim_space(command);
  if (text.empty()) return err(k_no_uninstall_command);
  if (text.front() == '"') {
    auto close = text.find('"', 1);
    if (close != std::string_view::npos) {
      return SplitCommand{std::string(text.substr(1, close - 1)),
                          split_command_args(trim_space(text.substr(close + 1)))};
    }
  }
  if (probe.exists(text)) return SplitCommand{std::string(text), {}};

  // From the left, the first prefix that is a real file: an argument that
  // merely ends in ".exe" must not swallow the uninstaller before it.
  std::vector<std::size_t> ends;
  for (auto ext : k_extensions) {
    for (auto at : occurrences(text, ext)) ends.push_back(at + ext.size());
  }
  std::sort(ends.begin(), ends.end());
  for (auto end : ends) {
    auto prefix = text.substr(0, end);
    if (has_separator(prefix) && probe.is_file(prefix)) return split_at(text, end);
  }
  for (auto ext : k_extensions) {
    auto found = occurrences(text, ext);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
      std::size_t end = *it + ext.size();
      if (has_separator(text.substr(0, end))) return split_at(text, end);
    }
  }
  auto blank = text.find(' ');
  if (blank != std::string_view::npos) {
    return SplitCommand{std::string(text.substr(0, blank)), split_command_args(trim_space(text.substr(blank + 1)))};
  }
  return SplitCommand{std::string(text), {}};
}

bool is_protected_name(std::string_view name) {
  std::string lowered = platform::lower_full(name);
  return std::any_of(k_protected_names.begin(), k_protected_names.end(),
                     [&](std::string_view p) { return contains(lowered, p); });
}

std::string program_category(std::string_view name, std::string_view publisher) {
  std::string text = platform::lower_full(std::string(trim_space(name)) + " " + std::string(publisher));
  for (const auto& rule : category_rules()) {
    for (auto keyword : rule.keywords) {
      if (contains(text, keyword)) return std::string(rule.category);
    }
  }
  return "app";
}

bool is_update_name(std::string_view name) {
  std::string lowered = platform::lower_full(name);
  return contains(lowered, "update for") || contains(lowered, "security update") || contains(lowered, "hotfix") ||
         lowered.starts_with("kb");
}

bool is_stale(std::string_view install_location, std::string_view command, const PathProbe& probe) {
  if (!trim_space(install_location).empty()) return !probe.exists(install_location);
  auto split = split_uninstall_command(command, probe);
  return split && contains(split->program, "\\") && !probe.exists(split->program);
}

bool is_still_present(std::string_view install_location, std::string_view command, const PathProbe& probe) {
  if (!trim_space(install_location).empty() && probe.exists(install_location)) return true;
  auto split = split_uninstall_command(command, probe);
  return split && contains(split->program, "\\") && probe.exists(split->program);
}

bool is_removed(std::string_view install_location, std::string_view command, const PathProbe& probe) {
  return !is_still_present(install_location, command, probe) && is_stale(install_location, command, probe);
}

std::optional<std::string> find_move_block_rule(std::string_view folder) {
  std::string copy(folder);
  std::replace(copy.begin(), copy.end(), '/', '\\');
  copy = platform::lower_full(copy);
  if (!copy.ends_with('\\')) copy.push_back('\\');
  for (const auto& rule : move_block_rules()) {
    for (auto pattern : rule.patterns) {
      if (contains(copy, pattern)) return std::string(rule.reason);
    }
  }
  return std::nullopt;
}

}  // namespace marsolin::installed_apps
