// Ollama's content-addressed store and LM Studio's models folder.
#include <unordered_set>

#include "ai_models/detectors.h"
#include "ai_models/model_folders.h"
#include "ai_models/model_rules.h"
#include "core/strfmt.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace marsolin::ai_models {
namespace {

constexpr std::uint64_t k_min_unreferenced_blob = 1'048'576;

struct PathHash {
  std::size_t operator()(const std::filesystem::path& p) const { return std::hash<std::wstring>()(p.native()); }
};
using BlobSet = std::unordered_set<std::filesystem::path, PathHash>;

std::uint64_t blob_size(const std::filesystem::path& blob) { return platform::regular_file_size(blob).value_or(0); }

// Every regular file below one of the store's own folders, in walk order and
// spelled below it. The folder itself is read through a link (a store whose
// blobs were moved to a larger drive); links further down are never entered.
std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  auto start = platform::folder_behind(folder);
  if (!start) return files;
  platform::WalkVisitor v;
  v.entry = [&](const platform::WalkEntry& e) {
    if (e.is_file()) files.push_back(folder / e.relative);
    return platform::WalkStep::enter;
  };
  v.failure = [](const platform::WalkFailure&) { return platform::WalkStep::skip; };
  platform::walk(*start, v);
  return files;
}

std::string component_text(const std::filesystem::path& part) { return platform::to_utf8(part.native()); }

std::string manifest_name(const std::filesystem::path& manifest, const std::filesystem::path& manifests) {
  std::vector<std::string> parts;
  for (const auto& part : manifest.lexically_relative(manifests)) parts.push_back(component_text(part));
  if (parts.size() >= 4) {
    if (parts[1] == "library") return strfmt("{}:{}", parts[2], parts[3]);
    return strfmt("{}/{}:{}", parts[1], parts[2], parts[3]);
  }
  auto name = manifest.filename().native();
  if (name.empty() || has_unpaired_surrogate(name)) return "Ollama 模型";
  return platform::to_utf8(name);
}

void add_digest(const Json& digest, const std::filesystem::path& blobs, BlobSet& own) {
  if (!digest.is_string()) return;
  const auto& text = digest.get_ref<const std::string&>();
  if (!text.starts_with("sha256:")) return;
  own.insert(blobs / platform::to_wide("sha256-" + text.substr(7)));
}

std::string blob_identifier(const std::filesystem::path& blob) {
  auto name = blob.filename().native();
  if (name.empty() || has_unpaired_surrogate(name)) name = L"ollama-blob";
  while (name.starts_with(L"sha256-")) name.erase(0, 7);
  // Twelve characters, not units: a pair counts once.
  std::wstring cut;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < name.size() && taken < 12; ++i, ++taken) {
    cut.push_back(name[i]);
    const auto u = static_cast<std::uint32_t>(name[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < name.size()) cut.push_back(name[++i]);
  }
  return platform::to_utf8(cut);
}

bool is_folder_followed(const std::filesystem::path& path) { return platform::folder_behind(path).has_value(); }

}  // namespace

DetectorResult detect_ollama_models(const DetectorContext& context) {
  DetectorResult out;
  std::vector<std::filesystem::path> candidates;
  if (auto env = platform::environment_text(L"OLLAMA_MODELS")) candidates.emplace_back(platform::to_wide(*env));
  if (context.home) candidates.push_back(*context.home / L".ollama" / L"models");

  std::vector<AiModelFile> models;
  BlobSet referenced;
  std::optional<std::filesystem::path> source_path;
  for (const auto& store : unique_existing_roots(candidates)) {
    const auto manifests = store / L"manifests";
    const auto blobs = store / L"blobs";
    if (!is_folder_followed(manifests) || !is_folder_followed(blobs)) continue;
    if (!source_path) source_path = store;

    std::vector<AiModelFile> found;
    bool failed = false;
    for (const auto& manifest : files_below(manifests)) {
      auto text = platform::read_file(manifest);
      if (!text) {
        out.warnings.push_back(strfmt("读取 Ollama manifest 失败：{}，{}", path_text(manifest), text.error()));
        failed = true;
        break;
      }
      Json doc;
      try {
        doc = Json::parse(*text);
      } catch (const std::exception& e) {
        out.warnings.push_back(strfmt("解析 Ollama manifest 失败：{}，{}", path_text(manifest), e.what()));
        failed = true;
        break;
      }
      BlobSet own;
      auto take = [&](const Json& digest) { add_digest(digest, blobs, own); };
      if (doc.is_object()) {
        if (auto layers = doc.find("layers"); layers != doc.end() && layers->is_array()) {
          for (const auto& layer : *layers) {
            if (layer.is_object() && layer.contains("digest")) take(layer["digest"]);
          }
        }
        if (auto config = doc.find("config");
            config != doc.end() && config->is_object() && config->contains("digest")) {
          take((*config)["digest"]);
        }
      }
      std::uint64_t size = 0;
      for (const auto& blob : own) {
        referenced.insert(blob);
        size += blob_size(blob);
      }
      if (size == 0) continue;
      found.push_back(AiModelFile{manifest_name(manifest, manifests), size, store});
    }
    // A pass that broke off leaves the blobs of its unread manifests in use:
    // listing them as unreferenced would invite deleting weights a model needs.
    if (failed) continue;
    models.insert(models.end(), found.begin(), found.end());

    std::vector<AiModelFile> orphans;
    for (const auto& blob : files_below(blobs)) {
      if (referenced.contains(blob)) continue;
      auto size = platform::regular_file_size(blob);
      if (!size || *size < k_min_unreferenced_blob) continue;
      referenced.insert(blob);
      orphans.push_back(AiModelFile{"未记录权重的 blob · " + blob_identifier(blob), *size, blob});
    }
    sort_models_by_size(orphans);
    models.insert(models.end(), orphans.begin(), orphans.end());
  }
  if (models.empty()) return out;
  sort_models_by_size(models);
  AiModelSource source{"Ollama", source_path.value_or(std::filesystem::path()), 0, 0, std::move(models)};
  recount(source);
  out.source = std::move(source);
  return out;
}

DetectorResult detect_lmstudio_models(const DetectorContext& context) {
  DetectorResult out;
  if (!context.home) return out;
  std::filesystem::path source_path;
  std::vector<AiModelFile> models;
  for (const auto& root : unique_existing_roots({*context.home / L".lmstudio" / L"models"})) {
    if (source_path.empty()) source_path = root;
    auto found = scan_model_folder(root);
    models.insert(models.end(), found.begin(), found.end());
  }
  out.source = make_model_source("LM Studio", source_path, std::move(models));
  return out;
}

}  // namespace marsolin::ai_models
