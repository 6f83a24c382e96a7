#include "ai_models/model_folders.h"

#include <unordered_set>

#include "ai_models/model_rules.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/long_path.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::ai_models {
namespace {

// Files of a package's tree; links and folders add nothing.
std::uint64_t package_size(const std::filesystem::path& folder) { return platform::tree_bytes(folder); }

std::optional<AiModelFile> model_from_walk_entry(const platform::WalkEntry& e) {
  if (e.is_link()) return std::nullopt;
  std::filesystem::path path = e.fs_path();
  if (e.is_dir()) {
    if (!is_model_package(path)) return std::nullopt;
    std::uint64_t size = package_size(path);
    if (size == 0) return std::nullopt;
    std::string name = has_unpaired_surrogate(e.name) || e.name.empty() ? "未命名模型包" : e.utf8_name();
    return AiModelFile{std::move(name), size, std::move(path)};
  }
  if (!classify_model_file(path)) return std::nullopt;
  std::string name = has_unpaired_surrogate(e.name) ? "未命名模型" : e.utf8_name();
  return AiModelFile{std::move(name), e.size, std::move(path)};
}

// An entry as the measure finds it: a link counts 0, a file its length, a
// folder what its listing adds up to.
std::uint64_t measure_entry(const std::filesystem::path& path, std::uint32_t attributes, std::uint32_t tag,
                            std::uint64_t size, std::uint32_t depth, std::uint64_t& budget) {
  if (depth > k_folder_size_max_depth || budget == 0) return 0;
  if (platform::is_link(attributes, tag)) return 0;
  if (!(attributes & platform::k_attr_directory)) return size;
  std::uint64_t sum = 0;
  platform::list_folder(path, [&](const platform::WalkEntry& e) {
    if (budget == 0) return platform::WalkStep::stop;
    --budget;
    if (is_skipped_entry_name(e.name)) return platform::WalkStep::skip;
    sum += measure_entry(e.fs_path(), e.attributes, e.reparse_tag, e.size, depth + 1, budget);
    return platform::WalkStep::skip;
  });
  return sum;
}

std::string canonical_text(const std::filesystem::path& path) {
  auto resolved = platform::final_path(path);
  return platform::to_utf8(resolved ? std::wstring_view(*resolved) : std::wstring_view(path.native()));
}

}  // namespace

std::vector<AiModelFile> scan_model_folder(const std::filesystem::path& folder) {
  std::vector<AiModelFile> models;
  if (is_skipped_entry_name(folder.filename().native())) return models;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (is_skipped_entry_name(e.name)) return platform::WalkStep::skip;
    if (auto m = model_from_walk_entry(e)) models.push_back(std::move(*m));
    return platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  // The starting folder itself may be a package.
  if (auto root = platform::entry_facts(folder); root && root->is_folder() && is_model_package(folder)) {
    if (std::uint64_t size = package_size(folder); size > 0) {
      auto name = folder.filename().native();
      models.push_back(AiModelFile{
          name.empty() || has_unpaired_surrogate(name) ? "未命名模型包" : platform::to_utf8(name), size, folder});
    }
  }
  platform::walk(folder, v);
  sort_models_by_size(models);
  return models;
}

std::optional<AiModelSource> make_model_source(std::string name, std::filesystem::path path,
                                               std::vector<AiModelFile> models) {
  if (models.empty()) return std::nullopt;
  AiModelSource source{std::move(name), std::move(path), 0, 0, std::move(models)};
  sort_models_by_size(source.models);
  recount(source);
  return source;
}

std::vector<std::filesystem::path> unique_existing_roots(const std::vector<std::filesystem::path>& candidates) {
  std::vector<std::filesystem::path> out;
  std::unordered_set<std::string> seen;
  for (const auto& candidate : candidates) {
    if (candidate.empty()) continue;
    std::filesystem::path root = candidate;
    if (auto resolved = platform::final_path(candidate)) {
      root = std::filesystem::path(platform::display_form(*resolved));
    } else {
      // Metadata that cannot be read with the link followed: gone.
      auto facts = platform::entry_facts(candidate);
      if (!facts || facts->is_link()) continue;
    }
    if (seen.insert(platform::lower_full(platform::to_utf8(root.native()))).second) out.push_back(std::move(root));
  }
  return out;
}

std::uint64_t folder_size_limited(const std::filesystem::path& path, std::uint32_t depth, std::uint64_t& budget) {
  if (depth > k_folder_size_max_depth || budget == 0) return 0;
  auto facts = platform::stat_entry(path);
  if (!facts) return 0;
  auto tag = platform::entry_facts(path);
  return measure_entry(path, facts->attributes, tag ? tag->reparse_tag : 0, facts->size, depth, budget);
}

std::string model_path_key(const std::filesystem::path& path) { return platform::lower_full(canonical_text(path)); }

std::string root_match_key(const std::filesystem::path& path) {
  std::string text = canonical_text(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return platform::ascii_lower(text);
}

bool key_under_root(const std::string& path_key, std::string root_key) {
  if (root_key.empty() || root_key.back() != '\\') root_key.push_back('\\');
  std::string_view bare(root_key);
  while (!bare.empty() && bare.back() == '\\') bare.remove_suffix(1);
  return path_key == bare || path_key.starts_with(root_key);
}

bool is_under_root(const std::filesystem::path& path, const std::filesystem::path& root) {
  return key_under_root(root_match_key(path), root_match_key(root));
}

}  // namespace marsolin::ai_models
