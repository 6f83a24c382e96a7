#pragma once
// What counts as a model on disk, by name alone, and the path tests of the
// whole-volume pass. Texts are UTF-8 paths with "\" separators. No OS
// headers here: these run over every record of a volume.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace marsolin::ai_models {

// Whether the text holds a UTF-16 unit that cannot be written as UTF-8.
bool has_unpaired_surrogate(std::wstring_view text);

inline constexpr std::uint64_t k_mib = 1024ull * 1024;

// The minimum size of a model file with this name (its last component), or
// none when the name is no model file's.
std::optional<std::uint64_t> classify_model_name(std::string_view file_name);
// The same for a path's last component; a name that is not valid text is none.
std::optional<std::uint64_t> classify_model_file(const std::filesystem::path& path);

// A folder named "*.mlpackage" (any case) is one model.
bool is_model_package(const std::filesystem::path& path);

// Folders no model walk enters (exact, case-sensitive).
bool is_skipped_entry_name(std::wstring_view name);

// The extension of a last component: the text after its last "."; none
// without a "." or when the only "." starts the name.
std::optional<std::string_view> name_extension(std::string_view file_name);

bool is_game_library_path(std::string_view path);
bool is_excluded_model_path(std::string_view path);
// .bin and .dlc files count only in a model-like folder or with a model-like
// name; every other model extension passes.
bool looks_like_model_file(std::string_view path);
// "ComfyUI", "HuggingFace", "LM Studio", "Ollama", "llama.cpp" or "未归类".
std::string model_source_label(std::string_view path);

inline constexpr std::string_view k_unsorted_label = "未归类";

}  // namespace marsolin::ai_models
