#include "cleaner/path_judge.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "cleaner/cleaner_services.h"
#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/handle.h"
#include "platform/known_folders.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "cleaner/leftover_whitelist.h"
#include "cleaner/safety_constants.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::cleaner::path_judge");

constexpr std::array<std::string_view, 7> k_fixed_places = {
    "c:\\windows",     "c:\\windows\\system32",      "c:\\program files", "c:\\program files (x86)",
    "c:\\programdata", "c:\\programdata\\microsoft", "c:\\users",
};

constexpr std::array<std::string_view, 4> k_app_data_folders = {"appdata", "appdata\\local", "appdata\\roaming",
                                                                "appdata\\locallow"};
constexpr std::array<std::string_view, 6> k_top_folders = {"desktop",  "documents", "downloads",
                                                           "pictures", "music",     "videos"};

constexpr std::array<std::string_view, 6> k_device_names = {"con", "prn", "aux", "nul", "conin$", "conout$"};

using platform::ascii_lower;

void add_place(std::vector<std::string>& list, std::string_view path) {
  if (path.empty()) return;
  std::string form = platform::path_compare_form(path);
  if (form.empty()) return;
  if (std::find(list.begin(), list.end(), form) == list.end()) list.push_back(std::move(form));
}

void add_known(std::vector<std::string>& list, const KNOWNFOLDERID& id) {
  if (auto p = platform::known_folder(id)) add_place(list, platform::to_utf8(p->native()));
}

std::vector<std::string_view> components(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= s.size()) {
    auto cut = s.find('\\', at);
    if (cut == std::string_view::npos) cut = s.size();
    out.push_back(s.substr(at, cut - at));
    at = cut + 1;
  }
  return out;
}

// "CON", "nul.txt", "COM1 ", "lpt9.log": Win32 opens the device, not a file.
bool is_device_name(std::string_view component) {
  std::string base = ascii_lower(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (std::find(k_device_names.begin(), k_device_names.end(), base) != k_device_names.end()) return true;
  if (base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '0' && base[3] <= '9') {
    return true;
  }
  // COM¹, COM², COM³ and the LPT twins (superscript digits in UTF-8).
  return base.size() == 5 && (base.starts_with("com") || base.starts_with("lpt")) &&
         static_cast<unsigned char>(base[3]) == 0xC2 &&
         (static_cast<unsigned char>(base[4]) == 0xB9 || static_cast<unsigned char>(base[4]) == 0xB2 ||
          static_cast<unsigned char>(base[4]) == 0xB3);
}

bool is_loopback_name(std::string_view server) {
  if (server == "localhost" || server == "." || server == "?" || server == "::1" || server == "[::1]") return true;
  if (server == "0.0.0.0" || server.starts_with("127.")) return true;
  // IPv6 loopback spelled for UNC ("0--1.ipv6-literal.net").
  return server.ends_with(".ipv6-literal.net") && (server.starts_with("0--1") || server.starts_with("--1"));
}

std::wstring final_path_of(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
}

// Where a protected place really is, its own link followed too: a Documents
// folder moved behind a junction is protected where it now lies.
std::optional<std::string> followed_form(const std::string& place) {
  CanonicalPath c = canonical_path(place);
  if (!c.usable()) return std::nullopt;
  auto final = final_name_on_disk(c.win32, true);
  if (!final || final->empty()) return std::nullopt;
  return display_path(*final);
}

// The MSI cache and the machine's keys, below each spelling of the Windows
// folder and of ProgramData.
void add_sealed(ProtectedPlaces& out, std::string_view windows, std::string_view program_data) {
  if (!windows.empty()) {
    std::string installer = std::string(windows) + "\\" + std::string(MSI_CACHE_FOLDER);
    add_place(out.sealed, installer);
    add_place(out.openings, installer + "\\" + std::string(MSI_PATCH_CACHE_FOLDER));
  }
  if (!program_data.empty()) add_place(out.sealed, std::string(program_data) + "\\" + std::string(MACHINE_KEYS_FOLDER));
}

void add_followed_forms(std::vector<std::string>& list) {
  const std::size_t given = list.size();
  for (std::size_t i = 0; i < given; ++i) {
    if (auto f = followed_form(list[i])) add_place(list, *f);
  }
}

}  // namespace

std::optional<std::wstring> final_name_on_disk(const std::wstring& path, bool follow) {
  platform::unique_handle h(
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  if (!h) return std::nullopt;
  return final_path_of(h.get());
}

void add_profile_places(std::string_view profile_root, ProtectedPlaces& places) {
  std::string root(profile_root);
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  if (root.empty()) return;
  add_place(places.places, root);
  for (auto f : k_app_data_folders) add_place(places.places, root + "\\" + std::string(f));
  for (auto f : k_top_folders) add_place(places.top_folders, root + "\\" + std::string(f));
}

std::vector<std::string> read_machine_places() {
  std::vector<std::string> out;
  for (auto p : {"c:\\windows", "c:\\program files", "c:\\program files (x86)", "c:\\programdata"}) add_place(out, p);
  wchar_t buf[MAX_PATH + 1];
  UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  if (n > 0 && n < MAX_PATH) add_place(out, platform::to_utf8(std::wstring(buf, n)));
  for (const KNOWNFOLDERID* id : {&FOLDERID_Windows, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                  &FOLDERID_ProgramFilesX64, &FOLDERID_ProgramData}) {
    add_known(out, *id);
  }
  add_followed_forms(out);
  return out;
}

std::optional<std::string> machine_place_holding(std::string_view path, const std::vector<std::string>& machine) {
  for (const std::string& form : {std::string(path), resolve_on_disk(path)}) {
    for (const auto& place : machine) {
      if (platform::path_contains(place, form)) return place;
    }
  }
  return std::nullopt;
}

ProtectedPlaces read_protected_places(const CleanerServices& services, ShellUserFolders user_folders) {
  ProtectedPlaces out;
  for (auto p : k_fixed_places) add_place(out.places, p);
  add_place(out.windows, "c:\\windows");
  wchar_t buf[MAX_PATH + 1];
  UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  add_sealed(out, "c:\\windows", "c:\\programdata");
  if (n > 0 && n < MAX_PATH) {
    add_place(out.places, platform::to_utf8(std::wstring(buf, n)));
    add_place(out.windows, platform::to_utf8(std::wstring(buf, n)));
    add_sealed(out, platform::to_utf8(std::wstring(buf, n)), {});
  }
  add_known(out.windows, FOLDERID_Windows);
  out.machine = read_machine_places();
  n = ::GetSystemDirectoryW(buf, MAX_PATH);
  if (n > 0 && n < MAX_PATH) add_place(out.places, platform::to_utf8(std::wstring(buf, n)));
  for (const KNOWNFOLDERID* id :
       {&FOLDERID_Windows, &FOLDERID_System, &FOLDERID_SystemX86, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
        &FOLDERID_ProgramFilesX64, &FOLDERID_ProgramData, &FOLDERID_UserProfiles, &FOLDERID_Public}) {
    add_known(out.places, *id);
  }
  if (user_folders == ShellUserFolders::protect) {
    for (const KNOWNFOLDERID* id :
         {&FOLDERID_Profile, &FOLDERID_RoamingAppData, &FOLDERID_LocalAppData, &FOLDERID_LocalAppDataLow}) {
      add_known(out.places, *id);
    }
    for (const KNOWNFOLDERID* id : {&FOLDERID_Desktop, &FOLDERID_Documents, &FOLDERID_Downloads, &FOLDERID_Pictures,
                                    &FOLDERID_Music, &FOLDERID_Videos}) {
      add_known(out.top_folders, *id);
    }
  }
  if (auto pd = platform::program_data()) {
    add_place(out.places, platform::to_utf8(pd->native()) + "\\Microsoft");
    add_sealed(out, {}, platform::to_utf8(pd->native()));
  }

  out.profiles = read_profile_layout();
  for (const auto& users : out.profiles.users_roots) add_place(out.places, users);
  for (const auto& root : out.profiles.profile_roots) add_profile_places(root, out);

  // This program's folder and its data directory.
  std::wstring exe(32768, L'\0');
  DWORD len = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  if (len > 0 && len < exe.size()) {
    exe.resize(len);
    auto cut = exe.find_last_of(L'\\');
    if (cut != std::wstring::npos) add_place(out.places, platform::to_utf8(exe.substr(0, cut)));
  }
  if (auto data = services.data_directory()) {
    add_place(out.places, platform::to_utf8(data->native()));
    // Whitelisted folders are the user's word that they stay. An unreadable
    // list protects nothing here; the leftover delete refuses everything then.
    if (auto list = scanner::load_leftover_whitelist_from(*data / scanner::k_leftover_whitelist_file)) {
      for (const auto& entry : *list) add_place(out.places, entry.path);
      out.whitelist = std::move(*list);
    }
  }

  add_followed_forms(out.places);
  add_followed_forms(out.top_folders);
  add_followed_forms(out.windows);
  add_followed_forms(out.sealed);
  add_followed_forms(out.openings);

  for (COMPUTER_NAME_FORMAT f : {ComputerNameNetBIOS, ComputerNameDnsHostname, ComputerNameDnsFullyQualified}) {
    wchar_t name[256];
    DWORD size = 256;
    if (::GetComputerNameExW(f, name, &size) && size > 0) {
      std::string lowered = ascii_lower(platform::to_utf8(std::wstring(name, size)));
      if (std::find(out.own_names.begin(), out.own_names.end(), lowered) == out.own_names.end()) {
        out.own_names.push_back(std::move(lowered));
      }
    }
  }
  return out;
}

std::optional<std::string> spelling_problem(std::string_view given, JudgeOperation op,
                                            const std::vector<std::string>& own_names) {
  std::string s(given);
  for (auto& c : s) {
    if (c == '/') c = '\\';
  }
  std::string_view v = s;
  if (v.find('\0') != std::string_view::npos) return "路径中含有空字符";
  if (v.starts_with("\\\\.\\") || v.starts_with("\\??\\")) return "设备路径";
  bool unc = false;
  if (v.size() >= 8 && ascii_lower(v.substr(0, 8)) == "\\\\?\\unc\\") {
    v.remove_prefix(8);
    unc = true;
  } else if (v.starts_with("\\\\?\\")) {
    v.remove_prefix(4);
    if (!(v.size() >= 2 && v[1] == ':')) return "设备路径";
  } else if (v.starts_with("\\\\")) {
    v.remove_prefix(2);
    unc = true;
  }
  if (unc) {
    auto parts = components(v);
    std::string server = ascii_lower(parts[0]);
    if (is_loopback_name(server) || std::find(own_names.begin(), own_names.end(), server) != own_names.end()) {
      return "指向本机的网络路径";
    }
    if (parts.size() > 1 && parts[1].ends_with("$")) return "管理共享路径";
    if (v.find(':') != std::string_view::npos) return "路径中含有数据流或设备名";
  } else {
    if (v.size() >= 2 && v[1] == ':') {
      if (v.find(':', 2) != std::string_view::npos) return "路径中含有数据流或设备名";
    } else if (v.find(':') != std::string_view::npos) {
      return "路径中含有数据流或设备名";
    }
  }
  auto parts = components(v);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto part = parts[i];
    if (part == "." || part == "..") {
      if (op == JudgeOperation::remove_scan_result) return "扫描结果中不应出现 . 或 ..";
      // A move takes its paths as the user picked them: a climb names another folder.
      if (op == JudgeOperation::move_source || op == JudgeOperation::move_target) return "路径中含有 . 或 ..";
      continue;
    }
    if (part.empty()) continue;
    if (i == 0 && !unc && part.size() == 2 && part[1] == ':') continue;
    if (part.back() == '.' || part.back() == ' ') return "名称以点或空格结尾";
    if (is_device_name(part)) return "设备名称";
  }
  return std::nullopt;
}

std::optional<std::string> protected_place_within(std::string_view path, JudgeOperation op,
                                                  const ProtectedPlaces& places) {
  for (const auto& place : places.places) {
    if (platform::path_contains(path, place)) return place;
  }
  for (const auto& place : places.sealed) {
    if (!platform::path_contains(place, path) && !platform::path_contains(path, place)) continue;
    bool opened = std::any_of(places.openings.begin(), places.openings.end(), [&](const std::string& opening) {
      return platform::path_contains(place, opening) && platform::path_contains(opening, path);
    });
    if (!opened) return place;
  }
  if (op == JudgeOperation::move_target) {
    // What the user moved there would be trusted as the system's own.
    for (const auto& place : places.machine) {
      if (platform::path_contains(place, path)) return place;
    }
  }
  if (op != JudgeOperation::move_source) {
    for (const auto& place : places.top_folders) {
      if (platform::path_contains(path, place)) return place;
    }
  } else {
    // The system's own files are never moved, not even a folder deep inside.
    for (const auto& place : places.windows) {
      if (platform::path_contains(place, path)) return place;
    }
  }
  return std::nullopt;
}

ShareTarget share_target(std::string_view path, const std::vector<std::string>& own_names) {
  ShareTarget out;
  std::string s(path);
  for (auto& c : s) {
    if (c == '/') c = '\\';
  }
  std::string_view v = s;
  if (v.size() >= 8 && ascii_lower(v.substr(0, 8)) == "\\\\?\\unc\\") {
    v.remove_prefix(8);
  } else if (v.starts_with("\\\\") && !v.starts_with("\\\\?\\") && !v.starts_with("\\\\.\\")) {
    v.remove_prefix(2);
  } else {
    return out;
  }
  auto parts = components(v);
  if (parts.size() < 2) return out;
  std::string server = ascii_lower(parts[0]);
  out.this_machine =
      is_loopback_name(server) || std::find(own_names.begin(), own_names.end(), server) != own_names.end();
  std::string_view share = parts[1];
  char letter = share.size() == 2 ? static_cast<char>(share[0] | 0x20) : '\0';
  if (share.size() == 2 && share[1] == '$' && letter >= 'a' && letter <= 'z') {
    std::string drive(1, static_cast<char>(letter - 'a' + 'A'));
    drive += ":";
    for (std::size_t i = 2; i < parts.size(); ++i) {
      drive += "\\";
      drive += parts[i];
    }
    if (drive.size() == 2) drive += "\\";
    out.drive_path = std::move(drive);
  }
  return out;
}

platform::RemovalOptions removal_within(const Judgement& j) {
  platform::RemovalOptions options;
  options.judged_root = std::filesystem::path(platform::to_wide(j.resolved));
  return options;
}

platform::RemovalOptions removal_within(const Judgement& j, const CleanerServices& services) {
  platform::RemovalOptions options = removal_within(j);
  options.between_steps = services.between_walk_steps;
  return options;
}

std::optional<std::string> resolve_through_links(const CanonicalPath& p, const FinalName& final_name,
                                                 bool follow_last) {
  std::wstring head = p.win32;
  std::wstring tail;
  for (;;) {
    // A folder made below a link is made where the link leads: only the
    // path's own last part is named as itself.
    const bool follow = follow_last || !tail.empty();
    std::optional<std::wstring> final = final_name(head, follow);
    if (!final && follow && final_name(head, false)) return std::nullopt;  // a link that leads nowhere to be seen
    if (final) {
      if (final->empty()) return p.canonical;
      if (final->ends_with(L'\\') && tail.starts_with(L'\\')) final->pop_back();
      return trim_trailing_separators(display_path(*final + tail));
    }
    auto cut = head.find_last_of(L'\\');
    // Never climb above the volume: "\\?\C:\" is the last thing to try.
    if (cut == std::wstring::npos || cut + 1 >= head.size() || head.size() <= 7) return p.canonical;
    tail = head.substr(cut) + tail;
    head.resize(cut);
    if (head.size() == 6 && head[5] == L':') head.push_back(L'\\');
  }
}

namespace {

std::string resolve_with(std::string_view given, const FinalName& final_name) {
  CanonicalPath c = canonical_path(given);
  if (!c.usable()) return c.canonical.empty() ? std::string(given) : c.canonical;
  return resolve_through_links(c, final_name).value_or(c.canonical);
}

}  // namespace

std::string resolve_on_disk(std::string_view given) { return resolve_with(given, final_name_on_disk); }

Destination destination_of(const CanonicalPath& lexical, const std::vector<std::string>& own_names,
                           const FinalName& final_name, bool follow_last) {
  Destination out;
  auto resolved = resolve_through_links(lexical, final_name, follow_last);
  if (!resolved) {
    out.resolved = lexical.canonical;
    out.refusal = "路径经过一个指向不存在位置的链接";
    return out;
  }
  out.resolved = std::move(*resolved);
  // A mapped drive can lead to a share of a drive: judged as that drive's path.
  ShareTarget share = share_target(out.resolved, own_names);
  if (share.drive_path) {
    out.resolved = share.this_machine ? resolve_with(*share.drive_path, final_name) : *share.drive_path;
  } else if (share.this_machine) {
    out.refusal = "指向本机的网络路径";
  }
  return out;
}

std::optional<std::string> place_refusal(std::string_view form, JudgeOperation op, const ProtectedPlaces& places) {
  if (is_volume_root(form)) return "驱动器根目录";
  std::string lowered = platform::lower_full(form);
  if (is_critical_name(lowered)) return "系统关键文件";
  if (is_users_root(lowered, places.profiles) || is_profile_root(lowered, places.profiles)) return "用户目录";
  if (auto place = protected_place_within(form, op, places)) {
    return (platform::path_contains(form, *place) ? "包含受保护位置 " : "位于受保护位置 ") + *place;
  }
  return std::nullopt;
}

Judgement judge_path(std::string_view given, JudgeOperation op, const ProtectedPlaces& places) {
  Judgement j;
  j.lexical = canonical_path(given);
  j.resolved = j.lexical.canonical;
  j.resolved_lowered = j.lexical.lowered;
  auto refuse = [&](std::string why) {
    g_log.error("安全拦截: {} {}", why, std::string(given));
    j.refusal = std::move(why);
    return j;
  };
  if (auto problem = spelling_problem(given, op, places.own_names)) return refuse(*problem);
  if (j.lexical.problem == PathProblem::not_absolute) return refuse("不是完整的绝对路径");
  if (j.lexical.problem == PathProblem::volume_root) return refuse("驱动器根目录");
  Destination where = destination_of(j.lexical, places.own_names, final_name_on_disk);
  j.resolved = std::move(where.resolved);
  if (where.refusal) return refuse(*where.refusal);
  j.resolved_lowered = platform::lower_full(j.resolved);
  if (scanner::is_path_whitelisted_on_disk(places.whitelist, j.lexical.canonical)) {
    return refuse("用户白名单保护的位置");
  }
  for (const std::string* form : {&j.lexical.canonical, &j.resolved}) {
    if (auto why = place_refusal(*form, op, places)) return refuse(*why);
  }
  return j;
}

}  // namespace marsolin::cleaner
