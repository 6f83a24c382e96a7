#include "scanner/registry/startup_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "version_info/version_info.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> k_system_markers = {"\\windows\\system32\\", "\\windows\\syswow64\\"};
constexpr std::array<std::string_view, 12> k_promotional_keys = {
    "qqpctray",  "qqpcsoftmgr",  "softmgrlite", "360se6_", "baiduan", "bddownloader",
    "wpsupdate", "sogouupdater", "kuaishou",    "douyin",  "hao123",  "tencentdl"};
constexpr std::string_view k_service_host_text = "Host Process for Windows Services";
constexpr const wchar_t* k_startup_subfolder = L"Microsoft\\Windows\\Start Menu\\Programs\\Startup";

bool contains_any(std::string_view text, auto const& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

std::string wide_text(const std::vector<std::uint8_t>& data) {
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  return platform::to_utf8(text);
}

void scan_run_key(const RunKeyPlace& place, const ProgramPlaces& programs, std::vector<StartupEntry>& out) {
  auto key = platform::RegKey::open(place.root, place.path, KEY_READ);
  if (!key) return;
  auto values = platform::list_values(*key);
  if (!values) return;
  const auto path = platform::to_utf8(place.path);
  for (const auto& value : *values) {
    if (value.type > REG_QWORD) continue;
    auto command = render_run_value(value.type, value.data);
    if (!command) continue;
    auto name = platform::to_utf8(value.name);
    auto advice = startup_advice(name, *command, StartupCommandForm::command_line, programs);
    if (trim_space(*command).empty()) continue;
    StartupEntry entry;
    entry.name = name;
    entry.location = place.label + "\\" + path + "\\" + name;
    entry.source = place.source;
    entry.kind = StartupEntryKind::app;
    entry.advice = advice;
    entry.description = describe_command(*command);
    entry.command = std::move(*command);
    out.push_back(std::move(entry));
  }
}

void scan_startup_folder(const StartupFolderPlace& place, const ProgramPlaces& programs,
                         std::vector<StartupEntry>& out) {
  platform::list_folder(place.folder, [&](const platform::WalkEntry& item) {
    if (item.is_dir()) return platform::WalkStep::skip;
    if (!item.is_file()) {
      // A link counts by what it leads to.
      std::error_code ec;
      if (!fs::is_regular_file(item.fs_path(), ec)) return platform::WalkStep::skip;
    }
    auto name = item.utf8_name();
    if (platform::ascii_lower(name) == "desktop.ini") return platform::WalkStep::skip;
    auto path = item.utf8_path();
    StartupEntry entry;
    entry.name = name;
    entry.location = place.label;
    entry.source = place.source;
    entry.kind = StartupEntryKind::app;
    entry.advice = startup_advice(name, path, StartupCommandForm::folder_item, programs);
    entry.description = describe_command(path);
    entry.command = std::move(path);
    out.push_back(std::move(entry));
    return platform::WalkStep::skip;
  });
}

// The machine's folder a variable names, from the system (known folders),
// never from our environment: SystemRoot and windir the Windows folder.
std::optional<std::string> machine_folder_variable(std::string_view name, const std::string& windows) {
  const auto lower = platform::ascii_lower(name);
  if (lower == "systemroot" || lower == "windir") {
    if (windows.empty()) return std::nullopt;
    return windows;
  }
  if (lower == "systemdrive") {
    if (windows.size() < 2) return std::nullopt;
    return windows.substr(0, 2);
  }
  static const std::pair<const char*, const KNOWNFOLDERID*> k_folders[] = {
      {"programfiles", &FOLDERID_ProgramFiles},
      {"programw6432", &FOLDERID_ProgramFilesX64},
      {"programfiles(x86)", &FOLDERID_ProgramFilesX86},
      {"commonprogramfiles", &FOLDERID_ProgramFilesCommon},
      {"commonprogramw6432", &FOLDERID_ProgramFilesCommonX64},
      {"commonprogramfiles(x86)", &FOLDERID_ProgramFilesCommonX86},
      {"programdata", &FOLDERID_ProgramData},
      {"allusersprofile", &FOLDERID_ProgramData},
      {"public", &FOLDERID_Public},
      {"appdata", &FOLDERID_RoamingAppData},
      {"localappdata", &FOLDERID_LocalAppData},
      {"userprofile", &FOLDERID_Profile},
  };
  for (const auto& [n, id] : k_folders) {
    if (lower != n) continue;
    auto folder = platform::known_folder(*id);
    if (!folder) return std::nullopt;
    return platform::to_utf8(folder->native());
  }
  return std::nullopt;
}

std::string text_value(const platform::RegKey& key, const wchar_t* name) {
  auto text = key.read_text(name);
  return text ? platform::to_utf8(*text) : std::string();
}

std::optional<std::uint32_t> exact_dword(const platform::RegKey& key, const wchar_t* name) {
  auto value = platform::read_exact_dword(key, name);
  if (!value) return std::nullopt;
  return *value;
}

std::string describe_service(const std::string& display_name, const std::string& command, const std::string& key_name) {
  if (auto resolved = version_info::resolve_indirect_string(display_name)) return *resolved;
  auto program = version_info::extract_executable_path(command);
  if (!program.empty()) {
    auto info = version_info::read_version_info(version_info::expand_env_vars(program));
    if (info && info->find(k_service_host_text) == std::string::npos && normalize_publisher_name(*info, key_name)) {
      return *info;
    }
  }
  return known_app_display_name(command, key_name).value_or("");
}

// The display name when it reads as one, else the key's own name.
std::string listed_service_name(const std::string& display, const std::string& key_name) {
  bool display_usable = !display.empty() && !display.starts_with('@') && !trim_space(display).empty();
  return display_usable ? display : key_name;
}

void scan_services(const StartupPlaces& places, std::vector<StartupEntry>& out) {
  auto services = platform::RegKey::open(places.services_root, places.services_path, KEY_READ);
  if (!services) return;
  auto names = services->subkey_names(platform::OddEntries::skip);
  if (!names) return;
  for (const auto& wide_name : *names) {
    auto key = platform::RegKey::open(services->get(), wide_name, KEY_READ);
    if (!key) continue;
    if (exact_dword(*key, L"Start") != 2u || !is_service_process(*key)) continue;
    auto key_name = platform::to_utf8(wide_name);
    auto display = text_value(*key, L"DisplayName");
    StartupEntry entry;
    entry.name = listed_service_name(display, key_name);
    entry.command = text_value(*key, L"ImagePath");
    entry.advice = startup_advice(entry.name, entry.command, StartupCommandForm::service, places.programs);
    entry.description = describe_service(display, entry.command, key_name);
    entry.location = key_name;
    entry.source = StartupSource::machine_registry;
    entry.kind = StartupEntryKind::service;
    out.push_back(std::move(entry));
  }
}

}  // namespace

StartupAdvice service_advice(const platform::RegKey& service, const std::string& key_name,
                             const ProgramPlaces& places) {
  auto name = listed_service_name(text_value(service, L"DisplayName"), key_name);
  return startup_advice(name, text_value(service, L"ImagePath"), StartupCommandForm::service, places);
}

ProgramPlaces machine_program_places() {
  ProgramPlaces places;
  if (auto windows = platform::windows_folder()) places.windows = platform::to_utf8(windows->native());
  places.variables = [windows = places.windows](std::string_view name) -> std::optional<std::string> {
    return machine_folder_variable(name, windows);
  };
  places.is_file = [](const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(platform::to_wide(path)), ec);
  };
  return places;
}

bool is_system_service(const platform::RegKey& service, const std::string& key_name, const ProgramPlaces& places) {
  return service_advice(service, key_name, places) == StartupAdvice::keep;
}

bool is_service_process(const platform::RegKey& service) {
  // Drivers start too; only service processes are listed.
  auto type = exact_dword(service, L"Type");
  return !type || (*type & 0x30) != 0;
}

const std::vector<RunKeyPlace>& startup_run_keys() {
  static const std::vector<RunKeyPlace> keys = {
      {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "HKCU", StartupSource::user_registry},
      {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "HKLM",
       StartupSource::machine_registry},
      {HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "HKLM",
       StartupSource::machine_registry},
  };
  return keys;
}

StartupPlaces system_startup_places() {
  StartupPlaces places;
  places.run_keys = startup_run_keys();
  if (auto appdata = platform::environment_variable(L"APPDATA")) {
    places.folders.push_back(
        {fs::path(*appdata) / k_startup_subfolder, k_user_startup_folder_label, StartupSource::user_folder});
  }
  if (auto programdata = platform::environment_variable(L"PROGRAMDATA")) {
    places.folders.push_back(
        {fs::path(*programdata) / k_startup_subfolder, k_machine_startup_folder_label, StartupSource::machine_folder});
  }
  places.services_root = HKEY_LOCAL_MACHINE;
  places.services_path = L"SYSTEM\\CurrentControlSet\\Services";
  places.programs = machine_program_places();
  return places;
}

std::vector<StartupEntry> scan_startup_entries(const StartupPlaces& places) {
  std::vector<StartupEntry> entries;
  for (const auto& key : places.run_keys) scan_run_key(key, places.programs, entries);
  for (const auto& folder : places.folders) scan_startup_folder(folder, places.programs, entries);
  if (!places.services_path.empty()) scan_services(places, entries);
  dedup_startup_entries_ci(entries);
  std::vector<std::pair<std::string, StartupEntry>> keyed;
  keyed.reserve(entries.size());
  for (auto& e : entries) keyed.emplace_back(platform::lower_full(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  entries.clear();
  for (auto& [key, e] : keyed) entries.push_back(std::move(e));
  return entries;
}

std::optional<std::string> render_run_value(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
      auto text = wide_text(data);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      if (type == REG_MULTI_SZ) std::replace(text.begin(), text.end(), '\0', '\n');
      return text;
    }
    case REG_DWORD: {
      if (data.size() != 4) return std::nullopt;
      std::uint32_t v = 0;
      std::memcpy(&v, data.data(), 4);
      return std::to_string(v);
    }
    case REG_QWORD: {
      if (data.size() != 8) return std::nullopt;
      std::uint64_t v = 0;
      std::memcpy(&v, data.data(), 8);
      return std::to_string(v);
    }
    default: {
      std::string out = "[";
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(data[i]);
      }
      return out + "]";
    }
  }
}

StartupAdvice startup_advice(std::string_view name, std::string_view command, StartupCommandForm form,
                             const ProgramPlaces& places) {
  const bool service = form == StartupCommandForm::service;
  // A Startup-folder item is itself what runs, a command line runs what
  // CreateProcess would find, and a service is never judged by its program.
  // A command that names no path we can follow is not called missing.
  if (form == StartupCommandForm::folder_item) {
    if (!places.is_file || !places.is_file(std::string(command))) return StartupAdvice::remove;
  } else if (!service && !started_program(command, places, false) &&
             !program_candidates(command, places, false).empty()) {
    return StartupAdvice::remove;
  }
  auto expanded = expand_percent_vars(command, places.variables);
  auto text = platform::lower_full(std::string(name) + " " + expanded);
  if (contains_any(text, k_system_markers)) return StartupAdvice::keep;
  // The service manager also takes paths relative to the Windows folder.
  if (service && is_system_service_image(command, places)) return StartupAdvice::keep;
  if (contains_any(text, k_promotional_keys)) return StartupAdvice::remove;
  return StartupAdvice::unknown;
}

std::string describe_command(std::string_view command) {
  auto program = version_info::extract_executable_path(command);
  if (program.empty()) return {};
  auto info = version_info::read_version_info(version_info::expand_env_vars(program));
  if (!info) info = version_info::read_version_info(program);
  if (info && normalize_publisher_name(*info, command)) return *info;
  return known_app_display_name(command, command).value_or("");
}

}  // namespace marsolin::registry
