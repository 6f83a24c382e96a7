#include "health_score/health_score.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/log.h"
#include "health_score/scoring.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/known_folders.h"
#include "platform/links.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "system_slim/system_drive.h"

namespace marsolin::health_score {
namespace {

namespace fs = std::filesystem;
const diag::Logger g_log("varnwick_lib::health_score");

// A file's length with links followed; nothing when its metadata cannot be read.
std::optional<std::uint64_t> followed_length(const fs::path& path) {
  auto stat = platform::stat_entry_as_given(path.native());
  if (!stat) return std::nullopt;
  if (!(stat->attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !platform::is_link_path(path)) return stat->size;
  platform::unique_handle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  FILE_STANDARD_INFO info{};
  if (!::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info)) return std::nullopt;
  return static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
}

std::wstring variable(const wchar_t* name) { return platform::to_wide(platform::environment_text(name).value_or("")); }

fs::path system_root() {
  return fs::path(platform::to_wide(platform::environment_text(L"SystemRoot").value_or("C:\\Windows")));
}

}  // namespace

void to_json(Json& j, const HealthScore& s) {
  j = Json::object();
  j["score"] = s.score;
  j["disk_score"] = s.disk_score;
  j["hibernation_score"] = s.hibernation_score;
  j["junk_score"] = s.junk_score;
  j["disk_free_percent"] = s.disk_free_percent;
  j["has_hibernation"] = s.has_hibernation;
  j["hibernation_size"] = s.hibernation_size;
  j["junk_size"] = s.junk_size;
}

std::vector<fs::path> junk_folders() {
  std::vector<fs::path> paths;
  auto add = [&paths](fs::path p) {
    if (!p.empty()) paths.push_back(std::move(p));
  };
  add(variable(L"TEMP"));
  add(variable(L"TMP"));
  add(variable(L"USERPROFILE") + L"\\AppData\\Local\\Temp");
  add(system_root() / L"Temp");
  add(system_root() / L"Prefetch");
  return paths;
}

std::vector<fs::path> distinct_folders(const std::vector<fs::path>& paths) {
  // By identity, not by name: TEMP often holds an 8.3 short name or a link
  // of the very folder the profile path spells out.
  std::vector<fs::path> out;
  std::vector<platform::FileIdentity> seen;
  for (const auto& p : paths) {
    auto id = platform::folder_identity(p);
    if (!id || std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;
    seen.push_back(*id);
    out.push_back(p);
  }
  return out;
}

std::uint64_t top_level_file_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  // A link (also of an unknown tag, as Wine's host links read): its target
  // is not ours to count. Compressed and cloud files count as files.
  platform::list_folder(folder, [&total](const platform::WalkEntry& e) {
    if (e.is_file()) total += e.size;
    return platform::WalkStep::enter;
  });
  return total;
}

HealthScore compute_health_score(const HealthSources& sources) {
  g_log.info("计算系统健康评分...");
  HealthScore s;

  const wchar_t letter = static_cast<wchar_t>(system_slim::system_drive_letter());
  auto space = sources.volumes->space(std::wstring{letter, L':', L'\\'});
  if (!space || space->total == 0) {
    s.disk_score = 20;
    s.disk_free_percent = 50.0;
  } else {
    s.disk_free_percent = static_cast<double>(space->free_to_caller) / static_cast<double>(space->total) * 100.0;
    s.disk_score = disk_score(s.disk_free_percent);
  }

  if (!followed_length(sources.hibernation_file)) {
    s.hibernation_score = 30;
  } else if (auto size = followed_length(sources.hibernation_file); !size) {
    s.has_hibernation = true;  // vanished or locked between the two reads
    s.hibernation_score = 20;
  } else {
    s.has_hibernation = true;
    s.hibernation_size = *size;
    s.hibernation_score = hibernation_score(*size);
  }

  for (const auto& folder : distinct_folders(junk_folders())) s.junk_size += top_level_file_bytes(folder);
  if (followed_length(sources.recycle_bin)) s.junk_size += k_recycle_bin_allowance;
  s.junk_score = junk_score(s.junk_size);

  s.score = s.disk_score + s.hibernation_score + s.junk_score;
  g_log.info("健康评分: {} (磁盘:{}, 休眠:{}, 垃圾:{})", s.score, s.disk_score, s.hibernation_score, s.junk_score);
  return s;
}

}  // namespace marsolin::health_score
