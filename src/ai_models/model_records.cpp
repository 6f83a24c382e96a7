#include "ai_models/model_records.h"

#include <algorithm>

#include "platform/long_path.h"
#include "platform/text.h"

namespace marsolin::ai_models {

std::string path_text(const std::filesystem::path& path) {
  return platform::to_utf8(platform::display_form(path.native()));
}

void to_json(Json& j, const AiModelFile& m) {
  j = Json::object();
  j["name"] = m.name;
  j["size"] = m.size;
  j["path"] = path_text(m.path);
}

void to_json(Json& j, const AiModelSource& s) {
  j = Json::object();
  j["name"] = s.name;
  j["path"] = path_text(s.path);
  j["total_size"] = s.total_size;
  j["model_count"] = s.model_count;
  j["models"] = s.models;
}

void to_json(Json& j, const PhaseDuration& p) {
  j = Json::object();
  j["stage"] = p.stage;
  j["label"] = p.label;
  j["duration_ms"] = p.duration_ms;
}

void to_json(Json& j, const AiModelScanResult& r) {
  j = Json::object();
  j["total_size"] = r.total_size;
  j["total_model_count"] = r.total_model_count;
  j["source_count"] = r.source_count;
  j["sources"] = r.sources;
  j["warnings"] = r.warnings;
  j["scan_duration_ms"] = r.scan_duration_ms;
  j["discovery_mode"] = r.discovery_mode;
  j["phase_durations"] = r.phase_durations;
}

void to_json(Json& j, const AiModelProgress& p) {
  j = Json::object();
  j["stage"] = p.stage;
  j["message"] = p.message;
  j["elapsed_ms"] = p.elapsed_ms;
  j["stage_elapsed_ms"] = p.stage_elapsed_ms;
  j["drive_label"] = p.drive_label ? Json(*p.drive_label) : Json(nullptr);
}

std::uint64_t ms_since(Clock::time_point since) {
  auto d = Clock::now() - since;
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void emit_progress(EventSink& sink, Clock::time_point scan_start, Clock::time_point stage_start, std::string_view stage,
                   std::string_view message, std::optional<std::string> drive_label) {
  AiModelProgress p{std::string(stage), std::string(message), ms_since(scan_start), ms_since(stage_start),
                    std::move(drive_label)};
  try {
    sink.emit(k_progress_event, Json(p));
  } catch (...) {
    // A notice that cannot go out never stops the scan.
  }
}

int ai_source_rank(std::string_view name) {
  if (name == "Ollama") return 0;
  if (name == "ComfyUI") return 1;
  if (name == "HuggingFace") return 2;
  if (name == "LM Studio") return 3;
  return 4;
}

void recount(AiModelSource& source) {
  source.total_size = 0;
  for (const auto& m : source.models) source.total_size += m.size;
  source.model_count = source.models.size();
}

void sort_models_by_size(std::vector<AiModelFile>& models) {
  std::stable_sort(models.begin(), models.end(),
                   [](const AiModelFile& a, const AiModelFile& b) { return a.size > b.size; });
}

}  // namespace marsolin::ai_models
