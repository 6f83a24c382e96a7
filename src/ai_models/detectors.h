#pragma once
// The four model-source detectors of the configuration stage. Each only
// reads; every problem becomes a warning text, never a failure.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai_models/model_records.h"
#include "core/json.h"

namespace marsolin::ai_models {

using LinkTargetReader = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& link)>;

// What the detectors read besides the environment variables.
struct DetectorContext {
  std::optional<std::filesystem::path> home;       // the profile folder; none: unknown
  std::vector<std::filesystem::path> drive_roots;  // "C:\" … "Z:\" that exist
  LinkTargetReader read_link_target;               // none: the reparse data
};

struct DetectorResult {
  std::vector<std::string> warnings;
  std::optional<AiModelSource> source;
};

DetectorResult detect_ollama_models(const DetectorContext& context);
DetectorResult detect_lmstudio_models(const DetectorContext& context);
DetectorResult detect_comfyui_models(const DetectorContext& context);
DetectorResult detect_huggingface_models(const DetectorContext& context);

using ModelSourceDetector = std::function<DetectorResult(const DetectorContext&)>;
// The table, in the order their results are collected.
std::vector<ModelSourceDetector> model_source_detectors();

// ComfyUI's twelve category folders.
inline constexpr const char* k_comfyui_model_subfolders[] = {
    "checkpoints", "diffusion_models", "unet",       "loras",          "embeddings", "vae", "text_encoders",
    "clip",        "clip_vision",      "controlnet", "upscale_models", "photomaker"};

// The first string member named basePath, depth first, object members in
// ascending byte order of their keys.
std::optional<std::string> find_json_base_path(const Json& value);

// The model roots an extra-model-paths YAML file declares, read line by line.
std::vector<std::filesystem::path> read_extra_model_paths(const std::filesystem::path& base_folder,
                                                          const std::filesystem::path& yaml_file);

}  // namespace marsolin::ai_models
