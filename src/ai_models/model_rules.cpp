#include "ai_models/model_rules.h"

#include <array>
#include <utility>

#include "platform/case_fold.h"
#include "platform/text.h"

namespace marsolin::ai_models {
namespace {

constexpr std::uint64_t k_50 = 50 * k_mib, k_100 = 100 * k_mib, k_500 = 500 * k_mib, k_1g = 1024 * k_mib;

constexpr std::array<std::pair<std::string_view, std::uint64_t>, 42> k_extensions{{
    {"gguf", k_50},        {"ggml", k_50},     {"safetensors", k_50}, {"pb", k_100},       {"h5", k_100},
    {"om", k_100},         {"ort", k_100},     {"mnn", k_100},        {"trt", k_100},      {"uff", k_100},
    {"dlc", k_100},        {"hef", k_100},     {"pte", k_100},        {"mar", k_100},      {"onnx", k_100},
    {"hdf5", k_100},       {"rknn", k_100},    {"plan", k_100},       {"task", k_100},     {"nemo", k_100},
    {"keras", k_100},      {"tflite", k_100},  {"mindir", k_100},     {"engine", k_100},   {"xmodel", k_100},
    {"bmodel", k_100},     {"mlmodel", k_100}, {"pdmodel", k_100},    {"pdparams", k_100}, {"pdiparams", k_100},
    {"caffemodel", k_100}, {"t7", k_500},      {"ckpt", k_500},       {"weights", k_500},  {"pt", k_1g},
    {"bin", k_1g},         {"pth", k_1g},      {"pkl", k_1g},         {"npz", k_1g},       {"pickle", k_1g},
    {"joblib", k_1g},      {"params", k_1g},
}};

constexpr std::array<std::string_view, 23> k_folder_markers{"\\models\\",
                                                            "\\model\\",
                                                            "\\checkpoints\\",
                                                            "\\diffusion_models\\",
                                                            "\\loras\\",
                                                            "\\text_encoders\\",
                                                            "\\controlnet\\",
                                                            "\\vae\\",
                                                            "\\unet\\",
                                                            "\\clip\\",
                                                            "\\llm\\",
                                                            "\\llama\\",
                                                            "\\ollama\\",
                                                            "\\huggingface\\",
                                                            "\\transformers\\",
                                                            "\\sentence-transformers\\",
                                                            "\\comfyui\\",
                                                            "\\stable-diffusion\\",
                                                            "\\stable_diffusion\\",
                                                            "\\sd-webui\\",
                                                            "\\kohya\\",
                                                            "\\ai\\",
                                                            "\\ml\\"};

constexpr std::array<std::string_view, 21> k_name_hints{"pytorch_model",
                                                        "tf_model",
                                                        "adapter_model",
                                                        "diffusion_pytorch_model",
                                                        "consolidated.",
                                                        "consolidated-",
                                                        "model-",
                                                        "model_",
                                                        "weights",
                                                        "qwen",
                                                        "deepseek",
                                                        "chatglm",
                                                        "baichuan",
                                                        "mistral",
                                                        "mixtral",
                                                        "gemma",
                                                        "llama",
                                                        "stable-diffusion",
                                                        "stable_diffusion",
                                                        "text_encoder",
                                                        "image_encoder"};

constexpr std::array<std::string_view, 10> k_game_markers{
    "\\steamapps\\", "\\steam library\\", "\\steamlibrary\\", "\\epic games\\", "\\ea games\\",
    "\\ubisoft\\",   "\\gog galaxy\\",    "\\xboxgames\\",    "\\3dmark\\",     "\\3dmark "};

constexpr std::array<std::string_view, 10> k_excluded_markers{"\\windows\\",
                                                              "\\program files\\",
                                                              "\\program files (x86)\\",
                                                              "\\node_modules\\",
                                                              "\\target\\",
                                                              "\\.git\\",
                                                              "\\$recycle.bin\\",
                                                              "\\system volume information\\",
                                                              "\\user data\\optguideondevicemodel\\",
                                                              "\\user data\\provenancedata\\"};

struct LabelRow {
  std::string_view label;
  std::array<std::string_view, 6> markers;
};
constexpr std::array<LabelRow, 5> k_labels{{
    {"ComfyUI",
     {"\\diffusion_models\\", "\\checkpoints\\", "\\loras\\", "\\text_encoders\\", "\\controlnet\\", "\\vae\\"}},
    {"HuggingFace", {"\\hub\\models--", "\\huggingface\\"}},
    {"LM Studio", {"\\.lmstudio\\"}},
    {"Ollama", {"\\.ollama\\models\\"}},
    {"llama.cpp", {"\\llama.cpp\\", "\\llama\\models\\"}},
}};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& markers) {
  for (auto m : markers) {
    if (!m.empty() && text.find(m) != std::string_view::npos) return true;
  }
  return false;
}

std::string_view last_name(std::string_view path) {
  auto at = path.find_last_of("\\/");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

bool has_unpaired_surrogate(std::wstring_view w) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(w[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size()) {
      const auto next = static_cast<std::uint32_t>(w[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) return true;
  }
  return false;
}

std::optional<std::string_view> name_extension(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

namespace {

// `text` equals `lower` (lower-case ASCII) with A-Z folded.
bool folds_to(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool holds_folded(std::string_view text, std::string_view lower) {
  for (std::size_t at = 0; at + lower.size() <= text.size(); ++at) {
    if (folds_to(text.substr(at, lower.size()), lower)) return true;
  }
  return false;
}

}  // namespace

// Runs on every file name of a volume's table, on the threads that parse it:
// compared in place, so no name is copied.
std::optional<std::uint64_t> classify_model_name(std::string_view file_name) {
  constexpr std::string_view data_part = "ckpt.data-";
  if (folds_to(file_name.substr(0, data_part.size()), data_part) || holds_folded(file_name, ".ckpt.data-")) {
    return k_500;
  }
  auto ext = name_extension(file_name);
  if (!ext) return std::nullopt;
  for (const auto& [e, minimum] : k_extensions) {
    if (folds_to(*ext, e)) return minimum;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> classify_model_file(const std::filesystem::path& path) {
  std::wstring name = path.filename().native();
  if (name.empty() || has_unpaired_surrogate(name)) return std::nullopt;
  return classify_model_name(platform::to_utf8(name));
}

bool is_model_package(const std::filesystem::path& path) {
  auto ext = path.extension().native();
  return platform::ascii_lower(std::wstring_view(ext)) == L".mlpackage";
}

bool is_skipped_entry_name(std::wstring_view name) {
  return name == L".git" || name == L"target" || name == L"node_modules" || name == L"$RECYCLE.BIN" ||
         name == L"System Volume Information";
}

bool is_game_library_path(std::string_view path) { return contains_any(platform::ascii_lower(path), k_game_markers); }

bool is_excluded_model_path(std::string_view path) {
  std::string text = platform::ascii_lower(path);
  return contains_any(text, k_excluded_markers) || contains_any(text, k_game_markers);
}

bool looks_like_model_file(std::string_view path) {
  auto ext = name_extension(last_name(path));
  if (!ext) return true;
  std::string e = platform::ascii_lower(*ext);
  if (e != "bin" && e != "dlc") return true;
  std::string text = platform::ascii_lower(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  if (contains_any(text, k_folder_markers)) return true;
  return contains_any(platform::ascii_lower(last_name(path)), k_name_hints);
}

std::string model_source_label(std::string_view path) {
  std::string text = platform::ascii_lower(path);
  for (const auto& row : k_labels) {
    if (contains_any(text, row.markers)) return std::string(row.label);
  }
  return std::string(k_unsorted_label);
}

}  // namespace marsolin::ai_models
