#include "installed_apps/installed_programs.h"

#include <algorithm>
#include <utility>

#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::installed_apps {
namespace {

std::filesystem::path as_path(std::string_view text) { return std::filesystem::path(platform::to_wide(text)); }

// What the listing keeps of one key; none when the key is no program of its own.
std::optional<InstalledProgram> read_program(const platform::RegKey& key, std::wstring id, const PathProbe& probe) {
  auto display = read_text(key, L"DisplayName");
  if (!display) return std::nullopt;
  std::string name(trim_space(*display));
  if (name.empty()) return std::nullopt;
  if (read_number(key, L"SystemComponent") == 1u) return std::nullopt;
  if (read_text(key, L"ParentKeyName")) return std::nullopt;
  if (is_update_name(name)) return std::nullopt;
  std::string command = read_uninstall_command(key);
  if (trim_space(command).empty()) return std::nullopt;

  InstalledProgram p;
  p.id = platform::to_utf8(id);
  p.publisher = read_text(key, L"Publisher").value_or("");
  p.install_location = read_text(key, L"InstallLocation").value_or("");
  auto kib = read_wide_number(key, L"EstimatedSize").value_or(0);
  if (kib != 0) {
    p.estimated_size = kib * 1024;
  } else if (!trim_space(p.install_location).empty()) {
    if (auto folder = platform::folder_behind(as_path(p.install_location))) {
      p.estimated_size = bounded_folder_size(*folder);
    }
  }
  p.stale = is_stale(p.install_location, command, probe);
  p.is_protected = is_protected_name(name);
  p.category = program_category(name, p.publisher);
  p.uninstall_string = std::move(command);
  p.name = std::move(name);
  return p;
}

}  // namespace

void to_json(Json& j, const InstalledProgram& p) {
  j = Json{{"id", p.id},
           {"name", p.name},
           {"publisher", p.publisher},
           {"install_location", p.install_location},
           {"estimated_size", p.estimated_size},
           {"uninstall_string", p.uninstall_string},
           {"protected", p.is_protected},
           {"stale", p.stale},
           {"category", p.category}};
}

const PathProbe& disk_probe() {
  static const PathProbe probe{
      [](std::string_view text) { return platform::path_exists(as_path(text)); },
      [](std::string_view text) {
        auto attributes = platform::attributes_of(as_path(text));
        return attributes && (*attributes & platform::k_attr_directory) == 0;
      },
  };
  return probe;
}

std::uint64_t bounded_folder_size(const std::filesystem::path& folder) {
  std::vector<std::pair<std::filesystem::path, unsigned>> stack{{folder, 0}};
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  while (!stack.empty() && files < k_size_walk_max_files) {
    auto [current, depth] = std::move(stack.back());
    stack.pop_back();
    std::vector<std::filesystem::path> below;
    (void)platform::list_folder(current, [&](const platform::WalkEntry& e) {
      if (files >= k_size_walk_max_files) return platform::WalkStep::stop;
      if (e.is_link()) return platform::WalkStep::skip;
      if (e.is_file()) {
        bytes += e.size;
        ++files;
      } else if (depth <= 1) {
        below.push_back(e.fs_path());
      }
      return platform::WalkStep::skip;
    });
    // Pushed in listing order, so the last one listed is walked first.
    for (auto& sub : below) stack.emplace_back(std::move(sub), depth + 1);
  }
  return bytes;
}

std::vector<InstalledProgram> list_installed_programs(UninstallRegistry& registry) {
  std::vector<InstalledProgram> rows;
  for (const auto& where : uninstall_locations()) {
    auto location = registry.open_location(where, KEY_READ, nullptr);
    if (!location) continue;
    auto ids = location->subkey_names(platform::OddEntries::skip);
    if (!ids) continue;
    for (auto& id : *ids) {
      auto key = registry.open_program(*location, id, nullptr);
      if (!key) continue;
      if (auto row = read_program(*key, std::move(id), disk_probe())) rows.push_back(std::move(*row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const InstalledProgram& a, const InstalledProgram& b) { return a.name < b.name; });
  std::vector<InstalledProgram> out;
  for (auto& row : rows) {
    if (!out.empty() && platform::ascii_lower(out.back().name) == platform::ascii_lower(row.name)) continue;
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace marsolin::installed_apps
