#pragma once
// The folder operations the model sources share: the models of a folder
// tree, the candidate folders that exist, a source from a list of models, a
// bounded folder measure, and the keys by which paths are compared.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai_models/model_records.h"

namespace marsolin::ai_models {

inline constexpr std::uint32_t k_folder_size_max_depth = 12;
inline constexpr std::uint64_t k_repository_budget = 200'000;

// Model files and model packages of a tree, largest first; links are never
// followed and the skipped folder names are not entered.
std::vector<AiModelFile> scan_model_folder(const std::filesystem::path& folder);

// None for an empty list; else a source with its models sorted and counted.
std::optional<AiModelSource> make_model_source(std::string name, std::filesystem::path path,
                                               std::vector<AiModelFile> models);

// The candidates that exist (links followed), each in its resolved form (as
// shown, no "\\?\"), the first of each spelling kept.
std::vector<std::filesystem::path> unique_existing_roots(const std::vector<std::filesystem::path>& candidates);

// The size of the tree below `path`, at most 12 levels and `budget` entries
// (shared and spent through the whole measure); links count 0.
std::uint64_t folder_size_limited(const std::filesystem::path& path, std::uint32_t depth, std::uint64_t& budget);

// The canonical form when the file system resolves it, else as given; as
// text, fully lower-cased.
std::string model_path_key(const std::filesystem::path& path);

// The key a covered root is compared by: canonical when resolvable, "\"
// separators, ASCII lower-cased.
std::string root_match_key(const std::filesystem::path& path);
// Whether the path key lies at or under the root key (a "\" is appended to
// the root first).
bool key_under_root(const std::string& path_key, std::string root_key);
bool is_under_root(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace marsolin::ai_models
