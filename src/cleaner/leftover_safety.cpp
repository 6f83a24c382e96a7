#include "cleaner/leftover_safety.h"

#include <windows.h>

#include <array>
#include <string_view>

#include "cleaner/path_guard.h"
#include "core/log.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::cleaner {
namespace {

const diag::Logger g_log("varnwick_lib::cleaner::permanent_delete");

constexpr std::array<std::string_view, 17> PERMANENT_DELETE_PROTECTED_FOLDERS = {
    "C:\\Windows",
    "C:\\Windows\\System32",
    "C:\\Windows\\SysWOW64",
    "C:\\Windows\\WinSxS",
    "\\Desktop",
    "\\Documents",
    "\\Downloads",
    "\\Pictures",
    "\\Videos",
    "\\Music",
    "C:\\Program Files",
    "C:\\Program Files (x86)",
    "C:\\ProgramData\\Microsoft",
    "C:\\Boot",
    "C:\\Recovery",
    "C:\\$Recycle.Bin",
    "C:\\System Volume Information",
};

constexpr std::array<std::string_view, 7> EXECUTABLE_EXTENSIONS = {"exe", "dll", "sys", "drv", "ocx", "cpl", "scr"};

using platform::ascii_lower;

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
  if (platform::attributes_as_given(p.win32) && platform::is_plain_file(p.win32)) {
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

PermanentDeleteEngine make_permanent_delete_engine(const CleanerServices& services,
                                                   const std::filesystem::path& whitelist_file) {
  g_log.info("永久删除引擎初始化完成");
  PermanentDeleteEngine engine;
  auto list = scanner::load_leftover_whitelist_from(whitelist_file);
  if (list) engine.whitelist = std::move(*list);
  else engine.whitelist_error = list.error();
  engine.places = read_protected_places(services);
  engine.services = services;
  for (const auto& entry : engine.whitelist) {
    engine.places.places.push_back(platform::path_compare_form(entry.path));
  }
  engine.profiles = engine.places.profiles;
  engine.program_data_roots.push_back("c:\\programdata");
  if (auto pd = platform::program_data()) {
    auto c = canonical_path(platform::to_utf8(pd->native()));
    if (c.usable() && c.lowered != "c:\\programdata") engine.program_data_roots.push_back(c.lowered);
  }
  return engine;
}

LeftoverSafety check_permanent_delete_safety(const PermanentDeleteEngine& engine, const std::string& path,
                                             bool allow_executables) {
  CanonicalPath lexical = canonical_path(path);
  if (lexical.problem == PathProblem::not_absolute) return LeftoverSafety::protected_by("路径不是完整的绝对路径");
  if (engine.whitelist_error)
    return LeftoverSafety::protected_by("无法读取用户白名单，已拒绝删除: " + *engine.whitelist_error);
  Judgement j = judge_path(path, JudgeOperation::remove_scan_result, engine.places);
  // The rules of the leftover delete, on the text and on where it leads.
  const std::pair<const std::string*, const std::string*> forms[] = {{&j.lexical.canonical, &j.lexical.lowered},
                                                                     {&j.resolved, &j.resolved_lowered}};
  const bool kept = scanner::is_path_whitelisted_on_disk(engine.whitelist, path);
  for (const auto& [text, lowered] : forms) {
    if (kept || scanner::is_path_whitelisted(engine.whitelist, *text)) {
      return LeftoverSafety::protected_by("路径受用户白名单保护: " + lexical.given);
    }
    // Deleting a folder that holds a whitelisted one would delete that too.
    for (const auto& entry : engine.whitelist) {
      if (platform::path_contains(*text, entry.path)) {
        return LeftoverSafety::protected_by("路径包含用户白名单保护的文件夹: " + entry.path);
      }
    }
  }
  for (const auto& [text, lowered] : forms) {
    if (auto hit = protected_folder_hit(*lowered)) return LeftoverSafety::protected_by("路径包含受保护目录: " + *hit);
  }
  if (lexical.problem == PathProblem::volume_root || lexical.canonical.size() < 4 || is_volume_root(j.resolved)) {
    return LeftoverSafety::protected_by("不允许删除驱动器根目录");
  }
  for (const auto& [text, lowered] : forms) {
    if (is_users_root(*lowered, engine.profiles) || is_profile_root(*lowered, engine.profiles)) {
      return LeftoverSafety::protected_by("不允许删除用户根目录");
    }
    if (is_app_data_root(*lowered, engine.profiles)) return LeftoverSafety::protected_by("不允许删除应用数据根目录");
    for (const auto& root : engine.program_data_roots) {
      if (*lowered == root) return LeftoverSafety::protected_by("不允许删除 ProgramData 目录");
    }
  }
  if (!j.passed()) return LeftoverSafety::protected_by("路径受保护: " + *j.refusal);
  if (engine.scan_would_list && !engine.scan_would_list(path, j.resolved)) {
    return LeftoverSafety::protected_by("卸载残留扫描不会列出这个位置");
  }
  if (!allow_executables) {
    auto files = find_program_files(lexical);
    if (!files.empty()) return LeftoverSafety{LeftoverSafety::Kind::ContainsExecutables, std::move(files), {}};
  } else if (engine.installed_owner) {
    // Program files allowed: still never those of a program that is installed.
    if (auto owner = engine.installed_owner(path, j.resolved)) {
      return LeftoverSafety::protected_by("属于仍在安装的程序: " + *owner);
    }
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
