#pragma once
// What the model scan answers with and the progress it reports. Paths stay
// file-system paths until they are written; durations are whole milliseconds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"
#include "core/json.h"

namespace marsolin::ai_models {

inline constexpr std::string_view k_progress_event = "ai-models:progress";

struct AiModelFile {
  std::string name;
  std::uint64_t size = 0;
  std::filesystem::path path;
};

struct AiModelSource {
  std::string name;
  std::filesystem::path path;
  std::uint64_t total_size = 0;
  std::uint64_t model_count = 0;
  std::vector<AiModelFile> models;
};

struct PhaseDuration {
  std::string stage;
  std::string label;
  std::uint64_t duration_ms = 0;
};

struct AiModelScanResult {
  std::uint64_t total_size = 0;
  std::uint64_t total_model_count = 0;
  std::uint64_t source_count = 0;
  std::vector<AiModelSource> sources;
  std::vector<std::string> warnings;
  std::uint64_t scan_duration_ms = 0;
  std::string discovery_mode = "quick";
  std::vector<PhaseDuration> phase_durations;
};

struct AiModelProgress {
  std::string stage;
  std::string message;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t stage_elapsed_ms = 0;
  std::optional<std::string> drive_label;
};

// The text a path is shown as: no "\\?\" prefix, an unpaired UTF-16 unit as U+FFFD.
std::string path_text(const std::filesystem::path& path);

void to_json(Json& j, const AiModelFile& m);
void to_json(Json& j, const AiModelSource& s);
void to_json(Json& j, const PhaseDuration& p);
void to_json(Json& j, const AiModelScanResult& r);
void to_json(Json& j, const AiModelProgress& p);

using Clock = std::chrono::steady_clock;
std::uint64_t ms_since(Clock::time_point since);

// Sends one "ai-models:progress"; a sink that fails is ignored.
void emit_progress(EventSink& sink, Clock::time_point scan_start, Clock::time_point stage_start, std::string_view stage,
                   std::string_view message, std::optional<std::string> drive_label);

// 0 Ollama, 1 ComfyUI, 2 HuggingFace, 3 LM Studio, 4 any other name.
int ai_source_rank(std::string_view source_name);

// Recomputes total_size and model_count from the models.
void recount(AiModelSource& source);

// Largest first; equal sizes keep their order.
void sort_models_by_size(std::vector<AiModelFile>& models);

}  // namespace marsolin::ai_models
