#include "scanner/registry/residue_scan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "core/log.h"
#include "core/stage_timing.h"
#include "core/string_bounds.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace marsolin::registry {
namespace {

const diag::Logger g_log("varnwick_lib::scanner::registry");

constexpr std::array<std::string_view, 6> k_windows_fragments = {
    "\\windows\\system32", "\\windows\\syswow64",  "\\windows\\system\\",
    "\\windows\\winsxs",   "\\windows\\servicing", "\\windows\\assembly",
};

constexpr std::array<std::string_view, 15> k_system_programs = {
    "cmd.exe",      "smss.exe",     "csrss.exe",    "lsass.exe",    "svchost.exe",
    "regedit.exe",  "taskmgr.exe",  "conhost.exe",  "spoolsv.exe",  "dllhost.exe",
    "rundll32.exe", "explorer.exe", "services.exe", "winlogon.exe", "powershell.exe",
};

// The last normal component, trailing separators ignored, lower-cased.
std::string lower_file_name(const std::string& path) {
  std::wstring wide = platform::to_wide(path);
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  auto name = std::filesystem::path(wide).filename().wstring();
  if (name == L"." || name == L"..") return {};
  return platform::lower_full(platform::to_utf8(name));
}

}  // namespace

RegistryScanner::RegistryScanner(EnvironmentLookup env) : env_(std::move(env)) {
  exists_.reserve(448);
  g_log.info("注册表残留扫描器已初始化");
}

bool RegistryScanner::is_broken_association_target(const std::string& program_path) {
  if (program_path.empty()) return false;
  bool exists;
  if (auto it = exists_.find(program_path); it != exists_.end()) {
    ++hits_;
    exists = it->second;
  } else {
    ++misses_;
    exists = platform::path_exists(std::filesystem::path(platform::to_wide(program_path)));
    exists_.emplace(program_path, exists);
  }
  if (exists) return false;
  std::string lower = platform::lower_full(program_path);
  for (auto fragment : k_windows_fragments) {
    if (lower.find(fragment) != std::string::npos) return false;
  }
  auto name = lower_file_name(program_path);
  return std::find(k_system_programs.begin(), k_system_programs.end(), name) == k_system_programs.end();
}

EnvironmentLookup process_environment() {
  return [](std::string_view name) { return platform::environment_text(platform::to_wide(name).c_str()); };
}

namespace {

// The program the association's open command names, when the key has one.
std::optional<std::string> association_program(RegistryScanner& scanner, const platform::RegKey& applications,
                                               const std::wstring& name) {
  auto command_key = platform::RegKey::open(applications.get(), name + L"\\shell\\open\\command", KEY_READ);
  if (!command_key) return std::nullopt;
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  auto command = command_key->read_text(L"");
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  if (!command) return std::nullopt;
  return scanner.program_path_of(platform::to_utf8(*command));
}

}  // namespace

ResidueHives residue_hives(RegistryScanner& scanner, const RegistryEntry& entry) {
  const std::pair<ClassesHive, HKEY> places[] = {{ClassesHive::user, HKEY_CURRENT_USER},
                                                 {ClassesHive::machine, HKEY_LOCAL_MACHINE}};
  ResidueHives found;
  const std::string_view prefix = k_applications_path;
  const std::string name = entry.path.starts_with(prefix) ? entry.path.substr(prefix.size()) : std::string();
  const bool one_key = !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string::npos;
  for (const auto& [hive, root] : places) {
    if (!one_key) {
      found.hives.push_back(hive);  // refused whole by the backup
      continue;
    }
    auto applications = platform::RegKey::open(root, L"Software\\Classes\\Applications", KEY_READ);
    if (!applications) continue;
    auto program = association_program(scanner, *applications, platform::to_wide(name));
    if (program && scanner.is_broken_association_target(*program)) found.hives.push_back(hive);
  }
  if (found.hives.empty()) found.refusal = "这个条目不是注册表残留，未删除: " + entry.path;
  return found;
}

RegistryScanResult scan_hkcr_applications(RegistryScanner& scanner, const AssociationSource& source) {
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return whole_ms_since(start); };
  g_log.info("开始扫描注册表残留 (HKCR\\Applications)");
  RegistryScanResult result;
  auto applications = platform::RegKey::open(source.root, source.subkey, KEY_READ);
  if (!applications) {
    g_log.warn("无法打开 HKCR\\Applications: {}", applications.error());
    result.scan_duration_ms = elapsed();
    return result;
  }
  std::unordered_set<std::string> seen;
  auto names = applications->subkey_names(platform::OddEntries::skip);
  for (const auto& wide_name : names ? *names : std::vector<std::wstring>{}) {
    if (result.entries.size() >= k_max_residue_entries) break;
    auto program = association_program(scanner, *applications, wide_name);
    if (!program || !scanner.is_broken_association_target(*program)) continue;
    if (!seen.insert(platform::lower_full(*program)).second) continue;
    std::string name = platform::to_utf8(wide_name);
    result.entries.push_back(
        RegistryEntry{k_applications_path + name, name, *program, "关联的可执行文件不存在: " + *program});
  }
  std::stable_sort(result.entries.begin(), result.entries.end(),
                   [](const RegistryEntry& a, const RegistryEntry& b) { return a.name < b.name; });
  result.total_count = static_cast<std::uint32_t>(result.entries.size());
  result.scan_duration_ms = elapsed();
  auto lookups = scanner.hits() + scanner.misses();
  double rate = lookups ? static_cast<double>(scanner.hits()) / static_cast<double>(lookups) * 100.0 : 0.0;
  char rate_text[32];
  std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
  g_log.info("扫描完成: {} 个残留条目, 耗时 {}ms, 缓存命中率 {}%", result.total_count, result.scan_duration_ms,
             rate_text);
  return result;
}

}  // namespace marsolin::registry
