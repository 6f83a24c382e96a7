#include "ai_models/discovery.h"

#include <algorithm>
#include <unordered_set>

#include "ai_models/model_folders.h"
#include "ai_models/model_rules.h"
#include "core/parallel.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/known_folders.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace marsolin::ai_models {
namespace {

struct Stage {
  const char* word;
  const char* message;
  const char* label;
};
constexpr Stage k_config{"config", "正在读取 AI 平台配置和已知模型目录", "配置与平台目录扫描"};
constexpr Stage k_dedupe{"dedupe", "正在合并配置层结果并建立覆盖路径", "配置结果去重"};
constexpr Stage k_summary{"summary", "正在汇总 AI 模型空间结果", "结果汇总"};

void sort_sources_by_size(std::vector<AiModelSource>& sources) {
  std::stable_sort(sources.begin(), sources.end(),
                   [](const AiModelSource& a, const AiModelSource& b) { return a.total_size > b.total_size; });
}

DetectorContext detector_context(const AiModelServices& services) {
  DetectorContext context;
  if (services.profile_folder) {
    context.home = services.profile_folder();
  } else if (auto home = platform::profile_folder()) {
    context.home = *home;
  }
  auto letters = services.drive_letters ? services.drive_letters() : existing_drive_letters();
  for (char letter : letters) {
    // A:\ and B:\ are never probed for an installation.
    if (letter >= 'C' && letter <= 'Z')
      context.drive_roots.emplace_back(platform::to_wide(scanner::drive_root(letter)));
  }
  context.read_link_target = services.read_link_target;
  return context;
}

// A path the page cannot be given as text is reported instead of failing the answer.
void drop_unwritable_paths(std::vector<AiModelSource>& sources, std::vector<std::string>& warnings) {
  for (auto& source : sources) {
    std::erase_if(source.models, [&](const AiModelFile& m) {
      if (!has_unpaired_surrogate(m.path.native())) return false;
      warnings.push_back(path_text(m.path) + ": path contains invalid UTF-8 characters");
      return true;
    });
  }
}

}  // namespace

void record_phase(std::vector<PhaseDuration>& phases, std::string stage, std::string label, Clock::time_point start) {
  phases.push_back(PhaseDuration{std::move(stage), std::move(label), ms_since(start)});
}

std::string model_key(const std::string& source_name, const AiModelFile& model) {
  std::string normalised = model_path_key(model.path);
  if (platform::regular_file_size(model.path) || classify_model_file(model.path)) return normalised;
  return source_name + "::" + model.name + "::" + normalised;
}

namespace {

// Each kept source with its place in the list it came from.
std::vector<std::pair<std::size_t, AiModelSource>> dedupe_in_place(std::vector<AiModelSource> sources) {
  std::vector<std::pair<std::size_t, AiModelSource>> ranked;
  for (std::size_t i = 0; i < sources.size(); ++i) ranked.emplace_back(i, std::move(sources[i]));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return ai_source_rank(a.second.name) < ai_source_rank(b.second.name);
  });
  std::unordered_set<std::string> seen;
  std::vector<std::pair<std::size_t, AiModelSource>> out;
  for (auto& [at, source] : ranked) {
    std::vector<AiModelFile> kept;
    for (auto& model : source.models) {
      if (seen.insert(model_key(source.name, model)).second) kept.push_back(std::move(model));
    }
    if (kept.empty()) continue;
    source.models = std::move(kept);
    sort_models_by_size(source.models);
    recount(source);
    out.emplace_back(at, std::move(source));
  }
  return out;
}

std::vector<AiModelSource> without_places(std::vector<std::pair<std::size_t, AiModelSource>> ranked) {
  std::vector<AiModelSource> out;
  for (auto& entry : ranked) out.push_back(std::move(entry.second));
  return out;
}

}  // namespace

std::vector<AiModelSource> dedupe_model_sources(std::vector<AiModelSource> sources) {
  auto out = without_places(dedupe_in_place(std::move(sources)));
  sort_sources_by_size(out);
  return out;
}

std::vector<AiModelSource> summarise_sources(std::vector<AiModelSource> sources) {
  auto kept = dedupe_in_place(std::move(sources));
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return merge_sources_by_name(without_places(std::move(kept)));
}

std::vector<AiModelSource> merge_sources_by_name(std::vector<AiModelSource> sources) {
  std::unordered_set<std::string> seen;
  std::vector<AiModelSource> out;
  for (auto& source : sources) {
    auto found = std::find_if(out.begin(), out.end(), [&](const AiModelSource& s) { return s.name == source.name; });
    if (found == out.end()) {
      for (const auto& model : source.models) seen.insert(model_key(source.name, model));
      out.push_back(std::move(source));
      continue;
    }
    for (auto& model : source.models) {
      if (seen.insert(model_key(source.name, model)).second) found->models.push_back(std::move(model));
    }
    sort_models_by_size(found->models);
    recount(*found);
  }
  sort_sources_by_size(out);
  return out;
}

std::vector<CoveredRoot> collect_covered_roots(const std::vector<AiModelSource>& sources) {
  std::unordered_set<std::string> seen;
  std::vector<CoveredRoot> out;
  auto add = [&](const std::string& name, const std::filesystem::path& path) {
    if (path.empty()) return;
    if (seen.insert(model_path_key(path)).second) out.push_back(CoveredRoot{name, path});
  };
  for (const auto& source : sources) {
    if (source.name == k_unsorted_label) continue;
    add(source.name, source.path);
    for (const auto& model : source.models) {
      add(source.name, model.path.has_parent_path() ? model.path.parent_path() : model.path);
    }
  }
  return out;
}

namespace {

std::vector<DetectorResult> run_detectors(const AiModelServices& services) {
  const DetectorContext context = detector_context(services);
  const auto detectors = services.detectors.empty() ? model_source_detectors() : services.detectors;
  std::vector<DetectorResult> found(detectors.size());
  tasks::parallel_for(detectors.size(), [&](std::size_t i) {
    try {
      found[i] = detectors[i](context);
    } catch (...) {
      // A detector that breaks contributes nothing; the others still count.
    }
  });
  return found;
}

}  // namespace

bool model_scan_could_list(const std::filesystem::path& file, const AiModelServices& services) {
  auto size = platform::regular_file_size(file);
  auto minimum = classify_model_file(file);
  if (!size || !minimum) return false;
  // The volume pass: its name, its size, its place.
  const std::string text = platform::to_utf8(file.native());
  if (*size >= *minimum && !is_excluded_model_path(text) && looks_like_model_file(text)) return true;
  // A model store a detector found lists its files whatever their size.
  const std::string key = model_path_key(file);
  for (const auto& found : run_detectors(services)) {
    if (!found.source) continue;
    for (const auto& model : found.source->models) {
      if (model_path_key(model.path) == key) return true;
    }
  }
  return false;
}

AiModelScanResult discover_ai_models(bool deep, bool elevated, EventSink& sink, const AiModelServices& services) {
  const auto scan_start = Clock::now();
  AiModelScanResult result;
  std::vector<AiModelSource> sources;

  auto stage_start = Clock::now();
  emit_progress(sink, scan_start, stage_start, k_config.word, k_config.message, std::nullopt);
  auto found = run_detectors(services);
  for (auto& pair : found) {
    result.warnings.insert(result.warnings.end(), pair.warnings.begin(), pair.warnings.end());
    if (pair.source) sources.push_back(std::move(*pair.source));
  }
  record_phase(result.phase_durations, k_config.word, k_config.label, stage_start);

  stage_start = Clock::now();
  emit_progress(sink, scan_start, stage_start, k_dedupe.word, k_dedupe.message, std::nullopt);
  sources = dedupe_model_sources(std::move(sources));
  record_phase(result.phase_durations, k_dedupe.word, k_dedupe.label, stage_start);

  bool deep_ran = false;
  if (deep) {
    if (elevated) {
      auto drives = services.drive_letters ? services.drive_letters() : existing_drive_letters();
      auto pass = discover_models_mft(collect_covered_roots(sources), scan_start, sink, drives, services.open_volume);
      for (auto& s : pass.sources) sources.push_back(std::move(s));
      result.warnings.insert(result.warnings.end(), pass.warnings.begin(), pass.warnings.end());
      result.phase_durations.insert(result.phase_durations.end(), pass.phase_durations.begin(),
                                    pass.phase_durations.end());
      deep_ran = true;
    } else {
      result.warnings.emplace_back(k_elevation_warning);
    }
  }

  stage_start = Clock::now();
  emit_progress(sink, scan_start, stage_start, k_summary.word, k_summary.message, std::nullopt);
  drop_unwritable_paths(sources, result.warnings);
  sources = summarise_sources(std::move(sources));
  for (const auto& s : sources) {
    result.total_size += s.total_size;
    result.total_model_count += s.model_count;
  }
  result.source_count = sources.size();
  result.sources = std::move(sources);
  record_phase(result.phase_durations, k_summary.word, k_summary.label, stage_start);

  result.scan_duration_ms = ms_since(scan_start);
  result.discovery_mode = deep_ran ? "deep" : "quick";
  return result;
}

}  // namespace marsolin::ai_models
