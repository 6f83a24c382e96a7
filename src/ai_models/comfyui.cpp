// ComfyUI installations (portable, desktop, extra model paths) and the
// Hugging Face hub cache.
#include <algorithm>

#include "ai_models/detectors.h"
#include "ai_models/model_folders.h"
#include "ai_models/model_rules.h"
#include "core/trim.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/link_target.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::ai_models {
namespace {

std::filesystem::path path_of(std::string_view text) { return std::filesystem::path(platform::to_wide(text)); }

std::filesystem::path against(const std::filesystem::path& base, std::string_view value) {
  auto p = path_of(value);
  return p.is_absolute() ? p : base / p;
}

bool is_category(std::string_view key) {
  return std::any_of(std::begin(k_comfyui_model_subfolders), std::end(k_comfyui_model_subfolders),
                     [&](const char* c) { return key == c; });
}

std::string_view strip_both(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string_view strip_trailing(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

bool is_folder_followed(const std::filesystem::path& path) { return platform::folder_behind(path).has_value(); }

}  // namespace

std::optional<std::string> find_json_base_path(const Json& value) {
  if (value.is_array()) {
    for (const auto& element : value) {
      if (auto found = find_json_base_path(element)) return found;
    }
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  for (const auto& key : keys) {
    const Json& member = value[key];
    if (key == "basePath" && member.is_string()) return member.get<std::string>();
    if (auto found = find_json_base_path(member)) return found;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> read_extra_model_paths(const std::filesystem::path& base_folder,
                                                          const std::filesystem::path& yaml_file) {
  std::vector<std::filesystem::path> roots;
  auto text = platform::read_file(yaml_file);
  if (!text) return roots;
  std::optional<std::filesystem::path> base;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    line = trim_space(line);
    if (line.empty() || line.front() == '#') continue;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = trim_space(line.substr(0, colon));
    std::string_view value = trim_space(line.substr(colon + 1));
    value = strip_trailing(strip_trailing(strip_both(strip_both(value, '"'), '\''), '/'), '\\');
    if (key == "base_path") {
      base = against(base_folder, value);
      continue;
    }
    if (!base) continue;
    if (key == "models") {
      roots.push_back(against(*base, value));
    } else if (is_category(key)) {
      if (value.empty()) continue;
      auto p = against(*base, value);
      std::string last = platform::to_utf8(p.filename().native());
      if (platform::ascii_lower(last) == platform::ascii_lower(key)) {
        if (p.has_parent_path() && p.parent_path() != p) roots.push_back(p.parent_path());
      } else {
        roots.push_back(std::move(p));
      }
    }
  }
  if (roots.empty() && base) roots.push_back(*base / L"models");
  return roots;
}

DetectorResult detect_comfyui_models(const DetectorContext& context) {
  DetectorResult out;
  std::vector<std::filesystem::path> roots, bases;
  if (context.home) {
    for (auto folder : {*context.home / L"ComfyUI", *context.home / L"Desktop" / L"ComfyUI",
                        *context.home / L"Documents" / L"ComfyUI"}) {
      roots.push_back(folder / L"models");
      bases.push_back(folder);
    }
  }
  if (auto appdata = platform::environment_text(L"APPDATA")) {
    auto desktop = path_of(*appdata) / L"ComfyUI";
    if (auto config = platform::read_file(desktop / L"config.json")) {
      Json doc = Json::parse(*config, nullptr, false);
      if (!doc.is_discarded()) {
        if (auto base = find_json_base_path(doc)) roots.push_back(against(desktop, *base) / L"models");
      }
    }
    for (auto& r : read_extra_model_paths(desktop, desktop / L"extra_models_config.yaml")) roots.push_back(r);
  }
  for (const auto& drive : context.drive_roots) {
    roots.push_back(drive / L"ComfyUI" / L"models");
    bases.push_back(drive / L"ComfyUI");
  }
  for (const auto& base : unique_existing_roots(bases)) {
    for (auto& r : read_extra_model_paths(base, base / L"extra_model_paths.yaml")) roots.push_back(r);
  }

  std::vector<AiModelFile> models;
  std::optional<std::filesystem::path> best;
  std::uint64_t best_total = 0;
  auto existing = unique_existing_roots(roots);
  for (const auto& root : existing) {
    std::uint64_t total = 0;
    for (const char* category : k_comfyui_model_subfolders) {
      // A category folder moved to another drive is read where it leads;
      // links below it stay unfollowed.
      auto folder = platform::folder_behind(root / platform::to_wide(category));
      if (!folder) continue;
      for (auto& m : scan_model_folder(std::filesystem::path(platform::display_form(folder->native())))) {
        m.name = std::string(category) + " / " + m.name;
        total += m.size;
        models.push_back(std::move(m));
      }
    }
    if (total != 0 && total > best_total) {
      best_total = total;
      best = root;
    }
  }
  if (!best && !existing.empty()) best = existing.front();
  out.source = make_model_source("ComfyUI", best.value_or(std::filesystem::path()), std::move(models));
  return out;
}

namespace {

// One snapshot's direct entries, a link counted by the file it names.
struct SnapshotSum {
  std::uint64_t bytes = 0;
  bool has_folder = false;
};

SnapshotSum snapshot_sum(const std::filesystem::path& snapshot, const LinkTargetReader& read_target) {
  SnapshotSum sum;
  platform::list_folder(snapshot, [&](const platform::WalkEntry& e) {
    if (e.is_link()) {
      auto target = read_target(e.fs_path());
      if (!target) return platform::WalkStep::skip;
      std::filesystem::path resolved = target->is_absolute() ? *target : snapshot / *target;
      auto facts = platform::stat_entry(resolved);
      if (!facts || (facts->attributes & platform::k_attr_directory) ||
          (facts->attributes & platform::k_attr_reparse_point)) {
        return platform::WalkStep::skip;
      }
      sum.bytes += facts->size;
    } else if (e.is_dir()) {
      sum.has_folder = true;
    } else {
      sum.bytes += e.size;
    }
    return platform::WalkStep::skip;
  });
  return sum;
}

std::string repository_name(std::wstring_view folder) {
  std::string name = platform::to_utf8(folder.substr(8));
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 2, "--") == 0) {
      out.push_back('/');
      ++i;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

}  // namespace

DetectorResult detect_huggingface_models(const DetectorContext& context) {
  DetectorResult out;
  std::vector<std::filesystem::path> candidates;
  if (auto env = platform::environment_text(L"HF_HOME")) candidates.push_back(path_of(*env));
  if (context.home) candidates.push_back(*context.home / L".cache" / L"huggingface");
  LinkTargetReader read_target = context.read_link_target;
  if (!read_target) read_target = [](const std::filesystem::path& p) { return platform::read_link_target(p); };

  auto roots = unique_existing_roots(candidates);
  std::vector<AiModelFile> models;
  for (const auto& root : roots) {
    auto hub = root / L"hub";
    if (!is_folder_followed(hub)) continue;
    std::vector<AiModelFile> found;
    platform::list_folder(hub, [&](const platform::WalkEntry& e) {
      if (has_unpaired_surrogate(e.name) || !e.name.starts_with(L"models--")) return platform::WalkStep::skip;
      auto repository = e.fs_path();
      if (!e.is_dir() && !(e.is_dir_link() && is_folder_followed(repository))) return platform::WalkStep::skip;
      std::uint64_t size = 0;
      bool nested = false;
      platform::list_folder(repository / L"snapshots", [&](const platform::WalkEntry& snapshot) {
        auto sum = snapshot_sum(snapshot.fs_path(), read_target);
        size = std::max(size, sum.bytes);
        nested = nested || sum.has_folder;
        return platform::WalkStep::skip;
      });
      // A snapshot with sub-folders (a diffusers layout) holds most of its
      // weights below its first level: only the whole walk measures it.
      if (size == 0 || nested) {
        std::uint64_t budget = k_repository_budget;
        size = folder_size_limited(repository, 0, budget);
      }
      if (size != 0) found.push_back(AiModelFile{repository_name(e.name), size, repository});
      return platform::WalkStep::skip;
    });
    sort_models_by_size(found);
    models.insert(models.end(), found.begin(), found.end());
  }
  out.source =
      make_model_source("HuggingFace", roots.empty() ? std::filesystem::path() : roots.front(), std::move(models));
  return out;
}

std::vector<ModelSourceDetector> model_source_detectors() {
  return {detect_ollama_models, detect_lmstudio_models, detect_comfyui_models, detect_huggingface_models};
}

}  // namespace marsolin::ai_models
