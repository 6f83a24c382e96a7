#include "migration/plan.h"

#include <algorithm>
#include <limits>

#include "cleaner/path_judge.h"
#include "installed_apps/program_rules.h"
#include "migration/builtin_folders.h"
#include "migration/custom_folders.h"
#include "migration/folder_move.h"
#include "migration/protected_sources.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/processes.h"
#include "platform/text.h"

namespace marsolin::migration {
namespace {

struct Source {
  std::string name;
  std::filesystem::path path;
  std::vector<std::string_view> processes;
  bool custom = false;  // from the list file, which the user may have edited by hand
};

bool same_program(std::string_view a, std::string_view b) {
  return a.size() == b.size() && platform::ascii_lower(a) == platform::ascii_lower(b);
}

// The listed programs that run, spelled as listed, each once.
std::vector<std::string> running_from(const std::vector<std::string_view>& names) {
  std::vector<std::string> out;
  auto running = platform::list_processes();
  if (!running) return out;
  for (const auto& p : *running) {
    for (auto name : names) {
      if (!same_program(p.name, name)) continue;
      bool held = std::any_of(out.begin(), out.end(), [&](const std::string& o) { return same_program(o, name); });
      if (!held) out.emplace_back(name);
    }
  }
  return out;
}

// The last component; none for a drive root.
std::string leaf_of(std::filesystem::path path) {
  if (path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  if (!path.has_relative_path()) return {};
  return platform::to_utf8(path.filename().native());
}

// What the move itself would refuse whatever the drives hold comes first.
std::optional<std::string> first_block(const MigrationCandidate& c, const std::optional<TargetDrive>& drive,
                                       const Source& s, const SourceRules& rules) {
  const std::filesystem::path& path = s.path;
  if (auto refused = s.custom ? custom_folder_refusal(c.source, rules) : source_place_refusal(c.source, rules)) {
    return refused;
  }
  if (!drive) return "没有找到第二个磁盘，先接一块硬盘或分个区";
  if (drive->free < required_space(c.size)) return "目标盘空间不够（需要源目录的 1.1 倍）";
  if (is_junction(path)) return "这个目录已经迁移过了";
  if (auto rule = installed_apps::find_move_block_rule(c.source)) return rule;
  if (!c.blocking_processes.empty()) {
    bool chat = c.name.starts_with("微信") || c.name == "QQ";
    return c.name + (chat ? " 正在运行，无法迁移" : " 里有程序正在运行，文件被占用");
  }
  return std::nullopt;
}

}  // namespace

Json plan_json(const MigrationPlan& plan) {
  Json list = Json::array();
  for (const auto& c : plan.candidates) {
    Json j = Json::object();
    j["name"] = c.name;
    j["source"] = c.source;
    j["size"] = c.size;
    j["can_migrate"] = c.can_migrate;
    j["blocked_reason"] = c.blocked_reason ? Json(*c.blocked_reason) : Json(nullptr);
    j["blocking_processes"] = c.blocking_processes;
    j["target"] = c.target;
    list.push_back(std::move(j));
  }
  Json out = Json::object();
  out["candidates"] = std::move(list);
  out["target_drive"] = plan.target_drive ? Json(*plan.target_drive) : Json(nullptr);
  out["target_free"] = plan.target_free;
  return out;
}

std::optional<TargetDrive> choose_target_drive(const Result<std::vector<disk_health::LocalDrive>>& drives) {
  if (!drives) return std::nullopt;
  std::optional<TargetDrive> best;
  for (const auto& d : *drives) {
    if (d.is_system) continue;
    if (!best || d.free_space >= best->free) best = TargetDrive{d.drive_letter, d.free_space};
  }
  return best;
}

std::uint64_t required_space(std::uint64_t size) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  return (size > max / 11 ? max : size * 11) / 10;
}

MigrationPlan plan_from(std::optional<TargetDrive> drive, const PlanServices& services) {
  std::vector<Source> sources;
  for (const auto& row : builtin_folders()) {
    if (auto path = expand_folder_placeholders(row.path_template)) {
      sources.push_back(Source{std::string(row.name), std::move(*path), row.processes});
    }
  }
  // A list that cannot be read adds nothing here; its own list shows why.
  if (auto custom = CustomFolders(services.data_dir).load()) {
    for (const auto& f : *custom) {
      sources.push_back(Source{f.name, std::filesystem::path(platform::to_wide(f.path)), {}, true});
    }
  }

  const auto rules = read_source_rules();
  MigrationPlan plan;
  if (drive) {
    plan.target_drive = drive->letter;
    plan.target_free = drive->free;
  }
  for (const auto& s : sources) {
    if (!platform::final_path(s.path)) continue;
    MigrationCandidate c;
    c.size = dir_size(s.path);
    if (c.size == 0) continue;
    c.name = s.name;
    c.source = platform::to_utf8(s.path.native());
    if (drive) c.target = drive->letter + "\\AppData\\" + leaf_of(s.path);
    c.blocking_processes = s.processes.empty() ? find_processes_using_folder(s.path) : running_from(s.processes);
    c.blocked_reason = first_block(c, drive, s, rules);
    c.can_migrate = !c.blocked_reason;
    plan.candidates.push_back(std::move(c));
  }
  std::stable_sort(plan.candidates.begin(), plan.candidates.end(),
                   [](const MigrationCandidate& a, const MigrationCandidate& b) { return a.size > b.size; });
  return plan;
}

Result<MigrationPlan> build_migration_plan(const PlanServices& services) {
  if (!platform::environment_text(L"USERPROFILE")) return err("无法定位当前用户目录");
  platform::VolumeProbe& volumes = services.volumes ? *services.volumes : platform::real_volume_probe();
  return plan_from(choose_target_drive(disk_health::get_local_drives(volumes)), services);
}

}  // namespace marsolin::migration
