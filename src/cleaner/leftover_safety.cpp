#include "cleaner/leftover_safety.h"

#include <windows.h>

#include <array>
#include <string_view>

#include "cleaner/path_guard.h"
#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::cleaner::permanent_delete");

constexpr std::array<std::string_view, 17> PERMANENT_DELETE_PROTECTED_FOLDERS = {
    "C:\\Windows",       "C:\\Windows\\System32", "C:\\Windows\\SysWOW64",       "C:\\Windows\\WinSxS",
    "\\Desktop",         "\\Documents",           "\\Downloads",                 "\\Pictures",
    "\\Videos",          "\\Music",               "C:\\Program Files",           "C:\\Program Files (x86)",
    "C:\\ProgramData\\Microsoft", "C:\\Boot",     "C:\\Recovery",                "C:\\$Recycle.Bin",
    "C:\\System Volume Information",
};

constexpr std::array<std::string_view, 7> EXECUTABLE_EXTENSIONS = {"exe", "dll", "sys", "drv", "ocx", "cpl", "scr"};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> protected_folder_hit(const std::string& lowered) {
  for (auto entry : PERMANENT_DELETE_PROTECTED_FOLDERS) {
    std::string e = ascii_lower(entry);
    bool hit = false;
    if (e.size() > 1 && e[1] == ':') {
      hit = lowered == e || (lowered.starts_with(e) && lowered.size() > e.size() && lowered[e.size()] == '\\');
    } else {
      std::string bare = e.substr(1);
      hit = lowered.starts_with(bare + "\\") || lowered.find(e + "\\") != std::string::npos || lowered.ends_with(e);
    }
    if (hit) return std::string(entry[1] == ':' ? entry : entry.substr(1));
  }
  return std::nullopt;
}

bool is_executable_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext = platform::lower_full(name.substr(dot + 1));
  for (auto e : EXECUTABLE_EXTENSIONS) {
    if (ext == e) return true;
  }
  return false;
}

std::vector<std::string> find_program_files(const CanonicalPath& p) {
  std::vector<std::string> found;
  DWORD attrs = ::GetFileAttributesW(p.win32.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    if (is_executable_name(p.canonical)) found.push_back(p.canonical);
    return found;
  }
  platform::WalkVisitor v;
  v.entry = [&found](const platform::WalkEntry& e) {
    if (e.is_file() && is_executable_name(e.utf8_name())) found.push_back(display_path(e.path));
    return found.size() >= 10 ? platform::WalkStep::stop : platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::WalkOptions o;
  o.max_depth = 5;
  platform::walk(p.win32, v, o);
  return found;
}

}  // namespace

void to_json(Json& j, const LeftoverSafety& s) {
  switch (s.kind) {
    case LeftoverSafety::Kind::Safe: j = "Safe"; break;
    case LeftoverSafety::Kind::ContainsExecutables: j = Json{{"ContainsExecutables", Json{{"files", s.files}}}}; break;
    case LeftoverSafety::Kind::InProtectedPath: j = Json{{"InProtectedPath", Json{{"reason", s.reason}}}}; break;
  }
}

PermanentDeleteEngine make_permanent_delete_engine(const std::filesystem::path& whitelist_file) {
  g_log.info("永久删除引擎初始化完成");
  PermanentDeleteEngine engine;
  auto list = scanner::load_leftover_whitelist_from(whitelist_file);
  if (list) engine.whitelist = std::move(*list);
  else engine.whitelist_error = list.error();
  engine.profiles = read_profile_layout();
  engine.program_data_roots.push_back("c:\\programdata");
  if (auto pd = platform::program_data()) {
    auto c = canonical_path(platform::to_utf8(pd->native()));
    if (c.usable() && c.lowered != "c:\\programdata") engine.program_data_roots.push_back(c.lowered);
  }
  return engine;
}

LeftoverSafety check_permanent_delete_safety(const PermanentDeleteEngine& engine, const std::string& path,
                                             bool allow_executables) {
  CanonicalPath p = canonical_path(path);
  if (p.problem == PathProblem::not_absolute) return LeftoverSafety::protected_by("路径不是完整的绝对路径");
  if (engine.whitelist_error) return LeftoverSafety::protected_by("无法读取用户白名单，已拒绝删除: " + *engine.whitelist_error);
  if (scanner::is_path_whitelisted(engine.whitelist, p.canonical) || scanner::is_path_whitelisted(engine.whitelist, path)) {
    return LeftoverSafety::protected_by("路径受用户白名单保护: " + p.given);
  }
  // Deleting a folder that holds a whitelisted one would delete that too.
  std::string mine = scanner::normalize_whitelist_path(p.canonical);
  for (const auto& entry : engine.whitelist) {
    std::string theirs = scanner::normalize_whitelist_path(entry.path);
    if (theirs.size() > mine.size() && theirs.starts_with(mine) && (mine.ends_with("\\") || theirs[mine.size()] == '\\')) {
      return LeftoverSafety::protected_by("路径包含用户白名单保护的文件夹: " + entry.path);
    }
  }
  if (auto hit = protected_folder_hit(p.lowered)) return LeftoverSafety::protected_by("路径包含受保护目录: " + *hit);
  if (p.problem == PathProblem::volume_root || p.canonical.size() < 4) return LeftoverSafety::protected_by("不允许删除驱动器根目录");
  if (is_users_root(p.lowered, engine.profiles) || is_profile_root(p.lowered, engine.profiles)) {
    return LeftoverSafety::protected_by("不允许删除用户根目录");
  }
  if (is_app_data_root(p.lowered, engine.profiles)) return LeftoverSafety::protected_by("不允许删除应用数据根目录");
  for (const auto& root : engine.program_data_roots) {
    if (p.lowered == root) return LeftoverSafety::protected_by("不允许删除 ProgramData 目录");
  }
  if (!allow_executables) {
    auto files = find_program_files(p);
    if (!files.empty()) return LeftoverSafety{LeftoverSafety::Kind::ContainsExecutables, std::move(files), {}};
  }
  return LeftoverSafety::safe();
}

std::string describe_leftover_safety(const LeftoverSafety& s) {
  switch (s.kind) {
    case LeftoverSafety::Kind::Safe: return "安全";
    case LeftoverSafety::Kind::InProtectedPath: return "系统保护路径: " + s.reason;
    case LeftoverSafety::Kind::ContainsExecutables: {
      std::string joined;
      for (std::size_t i = 0; i < s.files.size() && i < 3; ++i) {
        if (i) joined += ", ";
        joined += s.files[i];
      }
      if (s.files.size() <= 3) return "包含可执行文件: " + joined;
      return strfmt("包含 {} 个可执行文件: {} 等", s.files.size(), joined);
    }
  }
  return "安全";
}

}  // namespace marsolin::cleaner
