// The folder operations and the four platform detectors over fixture trees.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "../commands/recording_app.h"
#include "../ipc/call.h"
#include "ai_models/detectors.h"
#include "ai_models/model_folders.h"
#include "core/string_bounds.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fake_facts.h"
#include "support/fixture.h"

namespace marsolin::ai_models {
namespace {

namespace fs = std::filesystem;
using testing::write_text;

void write_size(const fs::path& path, std::size_t size) { write_text(path, std::string(size, 'w')); }

// Sets a variable for one test, restoring what was there.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::optional<fs::path>& value) : name_(name) {
    wchar_t buf[32768];
    DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

std::vector<std::pair<std::string, std::uint64_t>> names_and_sizes(const std::vector<AiModelFile>& models) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (const auto& m : models) out.emplace_back(m.name, m.size);
  return out;
}
using Listed = std::vector<std::pair<std::string, std::uint64_t>>;

TEST(ModelFolders, ScanListsFilesAndPackagesNeverThroughLinks) {
  testing::FixtureDir dir("ai-scan");
  auto root = dir / L"models";
  write_size(root / L"a.gguf", 31);
  write_size(root / L"zero.safetensors", 0);
  write_size(root / L"notes.txt", 99);
  write_size(root / L"Foo.MLPACKAGE" / L"Data" / L"w1", 10);
  write_size(root / L"Foo.MLPACKAGE" / L"weight.bin", 20);
  ASSERT_TRUE(platform::make_dirs(root / L"Empty.mlpackage"));
  write_size(root / L"a" / L"node_modules" / L"hidden.gguf", 5);
  write_size(root / L".git" / L"hidden.gguf", 5);
  // Names compare case-sensitively (a folder of its own: Wine finds names case-blind).
  write_size(root / L"b" / L"Node_Modules" / L"seen.gguf", 7);
  write_size(dir / L"elsewhere" / L"linked.gguf", 1000);
  testing::make_dir_link(dir / L"elsewhere", root / L"link");
  auto models = scan_model_folder(root);
  EXPECT_EQ(
      names_and_sizes(models),
      (Listed{{"a.gguf", 31}, {"Foo.MLPACKAGE", 30}, {"weight.bin", 20}, {"seen.gguf", 7}, {"zero.safetensors", 0}}));
  EXPECT_TRUE(scan_model_folder(root / L"a" / L"node_modules").empty());
  // The starting folder itself may be the package.
  EXPECT_EQ(names_and_sizes(scan_model_folder(root / L"Foo.MLPACKAGE")),
            (Listed{{"Foo.MLPACKAGE", 30}, {"weight.bin", 20}}));
  // A link at the root is not walked through.
  EXPECT_TRUE(scan_model_folder(root / L"link").empty());
}

TEST(ModelFolders, SizeLimitedByDepthBudgetAndLinks) {
  testing::FixtureDir dir("ai-size");
  write_size(dir / L"one" / L"f", 100);
  std::uint64_t budget = 1;
  EXPECT_EQ(folder_size_limited(dir / L"one", 0, budget), 0u);
  budget = 2;
  EXPECT_EQ(folder_size_limited(dir / L"one", 0, budget), 100u);

  fs::path deep = dir / L"deep";
  fs::path at = deep;
  for (int level = 1; level <= 13; ++level) {
    at /= L"d";
    write_size(at / L"f", level == 11 ? 1 : level == 12 ? 1000 : 0);
  }
  // The file 12 levels below counts (d\\…\\d\\f, eleven folders); the one 13 levels below does not.
  budget = 200'000;
  EXPECT_EQ(folder_size_limited(deep, 0, budget), 1u);

  write_size(dir / L"tree" / L"a" / L"f", 3);
  write_size(dir / L"tree" / L"target" / L"f", 50);
  write_size(dir / L"tree" / L"Target2" / L"f", 4);
  write_size(dir / L"big" / L"f", 5000);
  testing::make_dir_link(dir / L"big", dir / L"tree" / L"link");
  budget = 200'000;
  EXPECT_EQ(folder_size_limited(dir / L"tree", 0, budget), 7u);
  budget = 200'000;
  EXPECT_EQ(folder_size_limited(dir / L"tree" / L"link", 0, budget), 0u);
  budget = 200'000;
  EXPECT_EQ(folder_size_limited(dir / L"tree" / L"a" / L"f", 0, budget), 3u);
}

TEST(ModelFolders, ExistingRootsOncePerFolder) {
  testing::FixtureDir dir("ai-uniq");
  ASSERT_TRUE(platform::make_dirs(dir / L"Models"));
  std::wstring lower = dir.path().native() + L"\\models\\";
  auto roots = unique_existing_roots({dir / L"Models", fs::path(lower), dir / L"missing", dir / L"Models"});
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].native().rfind(L"\\\\?\\", 0), std::wstring::npos);
  EXPECT_TRUE(platform::is_folder(roots[0]));
}

// ---- Ollama ---------------------------------------------------------------

// GCC 12 reports a false bound in the inlined copy of a short string here.
MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
std::string digest_of(char c) { return "sha256:" + std::string(64, c); }
fs::path blob_of(const fs::path& store, char c) {
  return store / L"blobs" / platform::to_wide("sha256-" + std::string(64, c));
}
MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END

void manifest(const fs::path& store, const std::wstring& rel, const std::vector<char>& layers, char config) {
  Json doc{{"schemaVersion", 2}, {"layers", Json::array()}};
  for (char c : layers) doc["layers"].push_back({{"mediaType", "x"}, {"digest", digest_of(c)}, {"size", 1}});
  if (config) doc["config"] = {{"digest", digest_of(config)}};
  write_text(store / L"manifests" / rel, doc.dump());
}

TEST(Ollama, ManifestsBlobsAndUnreferencedBlobs) {
  testing::FixtureDir dir("ai-ollama");
  auto home = dir / L"home";
  auto store = home / L".ollama" / L"models";
  write_size(blob_of(store, 'a'), 1000);
  write_size(blob_of(store, 'b'), 200);
  write_size(blob_of(store, 'c'), 30);
  write_size(blob_of(store, 'e'), 1'048'576);
  write_size(blob_of(store, 'f'), 1'048'575);
  write_size(store / L"blobs" / L"sha256-sha256-0123456789abcdefXYZ", 2'000'000);
  manifest(store, L"registry.ollama.ai\\library\\llama3\\latest", {'a', 'b', 'a'}, 'c');
  manifest(store, L"registry.ollama.ai\\library\\llama3\\8b", {'a', 'b'}, 'c');
  manifest(store, L"registry.ollama.ai\\someone\\repo\\q4", {'b'}, 0);
  manifest(store, L"host\\a\\b\\c\\d", {'c'}, 0);
  manifest(store, L"x", {'b'}, 0);
  manifest(store, L"host\\library\\missing\\latest", {'9'}, 0);
  // Another algorithm and a layers object are ignored.
  write_text(store / L"manifests" / L"host\\library\\odd\\v1",
             R"({"layers": {"digest": "sha256:)" + std::string(64, 'a') + R"("}, "config": {"digest": "sha512:ab"}})");

  // The same store as the default one, spelled in other letter case.
  ScopedEnv env(L"OLLAMA_MODELS", fs::path(dir.path().native() + L"\\HOME\\.Ollama\\MODELS\\"));
  DetectorContext context;
  context.home = home;
  auto found = detect_ollama_models(context);
  EXPECT_TRUE(found.warnings.empty());
  ASSERT_TRUE(found.source);
  EXPECT_EQ(found.source->name, "Ollama");
  std::map<std::string, std::uint64_t> by_name;
  for (const auto& m : found.source->models) by_name[m.name] = m.size;
  EXPECT_EQ(by_name, (std::map<std::string, std::uint64_t>{
                         {"llama3:latest", 1230},
                         {"llama3:8b", 1230},
                         {"someone/repo:q4", 200},
                         {"a/b:c", 30},
                         {"x", 200},
                         {"未记录权重的 blob · 0123456789ab", 2'000'000},
                         {"未记录权重的 blob · " + std::string(12, 'e'), 1'048'576},
                     }));
  EXPECT_EQ(found.source->models.front().size, 2'000'000u);
  EXPECT_EQ(found.source->model_count, 7u);
}

TEST(Ollama, AManifestThatBreaksLeavesTheStoresBlobsAlone) {
  testing::FixtureDir dir("ai-ollama-bad");
  auto store = dir / L"store";
  write_size(blob_of(store, 'a'), 2'000'000);
  write_size(blob_of(store, 'b'), 3'000'000);
  write_size(blob_of(store, 'c'), 4'000'000);
  manifest(store, L"h\\library\\one\\latest", {'a'}, 0);
  write_text(store / L"manifests" / L"h\\library\\two\\zz-not-json", "this is not json");
  manifest(store, L"h\\library\\zz-three\\latest", {'c'}, 0);

  ScopedEnv env(L"OLLAMA_MODELS", store);
  DetectorContext context;  // no home
  auto found = detect_ollama_models(context);
  ASSERT_EQ(found.warnings.size(), 1u);
  EXPECT_EQ(found.warnings[0].rfind("解析 Ollama manifest 失败：", 0), 0u) << found.warnings[0];
  // Neither the manifest models of that store nor its blobs as unreferenced:
  // the blobs of the manifests never read may well be in use.
  EXPECT_FALSE(found.source) << found.source->models.size();
}

TEST(Ollama, StoreOfOnlyUnreferencedBlobsAndMissingStores) {
  testing::FixtureDir dir("ai-ollama-orphans");
  auto store = dir / L"store";
  write_size(blob_of(store, 'a'), 2'000'000);
  ASSERT_TRUE(platform::make_dirs(store / L"manifests"));
  {
    ScopedEnv env(L"OLLAMA_MODELS", store);
    auto found = detect_ollama_models({});
    ASSERT_TRUE(found.source);
    ASSERT_EQ(found.source->models.size(), 1u);
    EXPECT_EQ(found.source->models[0].path, blob_of(store, 'a'));
  }
  ScopedEnv env(L"OLLAMA_MODELS", dir / L"nothing-here");
  EXPECT_FALSE(detect_ollama_models({}).source);
}

TEST(ModelCommand, StoresAndModelFoldersMovedBehindLinksKeepTheirModels) {
  // Which of the Ollama store's own folders were moved elsewhere and linked.
  const std::vector<std::vector<const wchar_t*>> cases = {{L"manifests"}, {L"blobs"}, {L"manifests", L"blobs"}};
  for (const auto& linked : cases) {
    SCOPED_TRACE(platform::to_utf8(linked.front()) + (linked.size() > 1 ? " and blobs" : ""));
    testing::FixtureDir dir("ai-linked");
    auto home = dir / L"home";
    auto store = home / L".ollama" / L"models";
    auto moved = dir / L"moved";
    write_size(blob_of(moved, 'a'), 2'000'000);
    write_size(blob_of(moved, 'b'), 100);
    write_size(blob_of(moved, 'c'), 3'000'000);
    write_size(blob_of(moved, 'd'), 1'500'000);
    manifest(moved, L"registry.ollama.ai\\library\\llama3\\latest", {'a', 'b'}, 0);
    manifest(moved, L"registry.ollama.ai\\someone\\repo\\q4", {'c'}, 0);
    ASSERT_TRUE(platform::make_dirs(store));
    for (const wchar_t* folder : {L"manifests", L"blobs"}) {
      if (std::find(linked.begin(), linked.end(), std::wstring_view(folder)) != linked.end()) {
        testing::make_dir_link(moved / folder, store / folder);
      } else {
        ASSERT_TRUE(::MoveFileW((moved / folder).c_str(), (store / folder).c_str()));
      }
    }
    // A ComfyUI models folder that is a link, holding a category folder that is one too.
    write_size(dir / L"comfy" / L"models" / L"checkpoints" / L"sd.safetensors", 70);
    write_size(dir / L"lora-drive" / L"loras" / L"x.safetensors", 30);
    testing::make_dir_link(dir / L"lora-drive" / L"loras", dir / L"comfy" / L"models" / L"loras");
    ASSERT_TRUE(platform::make_dirs(home / L"ComfyUI"));
    testing::make_dir_link(dir / L"comfy" / L"models", home / L"ComfyUI" / L"models");

    ScopedEnv no_store(L"OLLAMA_MODELS", std::nullopt);
    test_support::FakeFacts facts;
    auto services = test_support::services_with(facts);
    services.ai_models.profile_folder = [home] { return std::optional<fs::path>(home); };
    services.ai_models.drive_letters = [] { return std::vector<char>{}; };
    auto app = std::make_shared<testing::RecordingApp>(services);
    auto answer = ipc::testing::call(ipc::command_table(), "scan_ai_model_assets", Json::object(), app);
    ASSERT_TRUE(answer.reply && answer.reply->ok) << ipc::testing::error_of(answer);
    std::map<std::string, std::map<std::string, std::uint64_t>> by_source;
    for (const auto& source : answer.reply->value["sources"]) {
      for (const auto& m : source["models"]) {
        by_source[source["name"].get<std::string>()][m["name"].get<std::string>()] = m["size"].get<std::uint64_t>();
      }
    }
    EXPECT_EQ(by_source["Ollama"], (std::map<std::string, std::uint64_t>{
                                       {"llama3:latest", 2'000'100},
                                       {"someone/repo:q4", 3'000'000},
                                       {"未记录权重的 blob · " + std::string(12, 'd'), 1'500'000},
                                   }));
    EXPECT_EQ(by_source["ComfyUI"], (std::map<std::string, std::uint64_t>{{"checkpoints / sd.safetensors", 70},
                                                                          {"loras / x.safetensors", 30}}));
  }
}

TEST(LmStudio, ModelsFolderOfTheHome) {
  testing::FixtureDir dir("ai-lms");
  auto home = dir / L"home";
  DetectorContext context;
  context.home = home;
  ASSERT_TRUE(platform::make_dirs(home / L".lmstudio" / L"models" / L"empty"));
  EXPECT_FALSE(detect_lmstudio_models(context).source);
  write_size(home / L".lmstudio" / L"models" / L"pub" / L"m" / L"m.Q4.gguf", 40);
  auto found = detect_lmstudio_models(context);
  ASSERT_TRUE(found.source);
  EXPECT_EQ(found.source->name, "LM Studio");
  EXPECT_EQ(names_and_sizes(found.source->models), (Listed{{"m.Q4.gguf", 40}}));
}

// ---- ComfyUI --------------------------------------------------------------

TEST(ComfyUI, PortableDesktopDocumentsAndConfiguredRoots) {
  testing::FixtureDir dir("ai-comfy");
  auto home = dir / L"home";
  write_size(home / L"ComfyUI" / L"models" / L"checkpoints" / L"sd.safetensors", 100);
  write_size(home / L"ComfyUI" / L"models" / L"loras" / L"x.safetensors", 10);
  write_size(home / L"ComfyUI" / L"models" / L"other" / L"ignored.safetensors", 10);
  write_size(home / L"Documents" / L"ComfyUI" / L"models" / L"vae" / L"v.pt", 20);
  write_size(home / L"Desktop" / L"ComfyUI" / L"models" / L"unet" / L"u.gguf", 30);
  // The portable install's extra paths point at its own models folder again
  // and at a shared folder elsewhere.
  auto shared = dir / L"shared";
  write_size(shared / L"models" / L"controlnet" / L"c.pth", 500);
  write_text(home / L"ComfyUI" / L"extra_model_paths.yaml",
             "comfyui:\n    base_path: " + platform::to_utf8((home / L"ComfyUI").native()) +
                 "\n    checkpoints: models/checkpoints/\nshared:\n    base_path: ../../shared\n    controlnet: "
                 "models/controlnet\n");
  // The desktop application: a relative basePath and its own yaml.
  auto appdata = dir / L"Roaming";
  write_text(appdata / L"ComfyUI" / L"config.json", R"({"window": {"x": 1}, "basePath": "desk"})");
  write_size(appdata / L"ComfyUI" / L"desk" / L"models" / L"loras" / L"d.safetensors", 40);
  auto absolute = dir / L"abs";
  write_size(absolute / L"models" / L"embeddings" / L"e.pt", 5);
  write_text(appdata / L"ComfyUI" / L"extra_models_config.yaml",
             "desktop:\n  base_path: " + platform::to_utf8(absolute.native()) + "\n  embeddings: models/embeddings/\n");

  ScopedEnv env(L"APPDATA", appdata);
  DetectorContext context;
  context.home = home;
  auto found = detect_comfyui_models(context);
  ASSERT_TRUE(found.source);
  EXPECT_TRUE(found.warnings.empty());
  std::map<std::string, std::uint64_t> by_name;
  for (const auto& m : found.source->models) by_name[m.name] += m.size;
  EXPECT_EQ(by_name, (std::map<std::string, std::uint64_t>{{"checkpoints / sd.safetensors", 100},
                                                           {"loras / x.safetensors", 10},
                                                           {"vae / v.pt", 20},
                                                           {"unet / u.gguf", 30},
                                                           {"controlnet / c.pth", 500},
                                                           {"loras / d.safetensors", 40},
                                                           {"embeddings / e.pt", 5}}));
  EXPECT_EQ(found.source->model_count, 7u);  // the install reached twice counts once
  EXPECT_TRUE(platform::is_folder(found.source->path / L"controlnet")) << found.source->path.string();

  // An absolute basePath.
  write_text(appdata / L"ComfyUI" / L"config.json",
             R"({"basePath": ")" + Json(platform::to_utf8(absolute.native())).get<std::string>() + R"("})");
  auto again = detect_comfyui_models(context);
  ASSERT_TRUE(again.source);
  EXPECT_EQ(again.source->model_count, 6u);  // desk gone, abs was already reached through the yaml
}

TEST(ComfyUI, DriveRootsAndEqualTotals) {
  testing::FixtureDir dir("ai-comfy-drive");
  auto home = dir / L"home";
  write_size(home / L"ComfyUI" / L"models" / L"loras" / L"a.safetensors", 10);
  write_size(home / L"Desktop" / L"ComfyUI" / L"models" / L"loras" / L"b.safetensors", 10);
  DetectorContext context;
  context.home = home;
  auto found = detect_comfyui_models(context);
  ASSERT_TRUE(found.source);
  EXPECT_TRUE(platform::is_plain_file(found.source->path / L"loras" / L"a.safetensors"));
  // A "drive root" with an install of its own.
  auto drive = dir / L"drive";
  write_size(drive / L"ComfyUI" / L"models" / L"clip" / L"c.safetensors", 99);
  context.drive_roots = {drive};
  found = detect_comfyui_models(context);
  ASSERT_TRUE(found.source);
  EXPECT_EQ(found.source->model_count, 3u);
  EXPECT_TRUE(platform::is_plain_file(found.source->path / L"clip" / L"c.safetensors"));
}

// ---- Hugging Face ---------------------------------------------------------

TEST(HuggingFace, CopyModeRepositoriesAndTheirLargestSnapshot) {
  testing::FixtureDir dir("ai-hf");
  auto hub = dir / L"hf" / L"hub";
  auto repo = hub / L"models--org--name";
  write_size(repo / L"snapshots" / L"rev1" / L"model.safetensors", 100);
  write_size(repo / L"snapshots" / L"rev1" / L"config.json", 5);
  write_size(repo / L"snapshots" / L"rev2" / L"model.safetensors", 300);
  write_size(repo / L"refs" / L"main", 40);
  write_size(hub / L"datasets--org--data" / L"snapshots" / L"r" / L"d.parquet", 1000);
  write_size(hub / L"spaces--org--space" / L"snapshots" / L"r" / L"a.py", 1000);
  write_size(hub / L"models--" / L"snapshots" / L"r" / L"w.bin", 7);
  write_size(hub / L"models--org--nosnap" / L"blobs" / L"x", 9);
  ASSERT_TRUE(platform::make_dirs(hub / L"models--org--empty" / L"snapshots" / L"r"));
  // Diffusers: a model index beside component folders.
  auto diffusers = hub / L"models--org--sdxl";
  write_size(diffusers / L"snapshots" / L"r" / L"model_index.json", 1);
  write_size(diffusers / L"snapshots" / L"r" / L"unet" / L"diffusion_pytorch_model.safetensors", 5000);
  write_size(diffusers / L"snapshots" / L"r" / L"vae" / L"diffusion_pytorch_model.safetensors", 800);

  ScopedEnv env(L"HF_HOME", dir / L"hf");
  auto found = detect_huggingface_models({});
  ASSERT_TRUE(found.source);
  EXPECT_EQ(names_and_sizes(found.source->models),
            (Listed{{"org/sdxl", 5801}, {"org/name", 300}, {"org/nosnap", 9}, {"", 7}}));
}

TEST(HuggingFace, SymlinkModeThroughTheLinkReader) {
  testing::FixtureDir dir("ai-hf-links");
  auto repo = dir / L"hf" / L"hub" / L"models--org--linked";
  write_size(repo / L"blobs" / L"b1", 1000);
  write_size(repo / L"blobs" / L"b2", 20);
  write_size(repo / L"blobs" / L"b3", 4000);
  ASSERT_TRUE(platform::make_dirs(repo / L"snapshots" / L"rev1"));
  ASSERT_TRUE(platform::make_dirs(repo / L"snapshots" / L"rev2"));
  // Host links stand for Hugging Face's own; their targets come from the double.
  std::map<std::wstring, fs::path> targets;
  auto link = [&](const fs::path& at, const fs::path& stored) {
    testing::make_dir_link(repo / L"blobs", at);  // any link: only its reparse flag matters here
    targets[at.native()] = stored;
  };
  link(repo / L"snapshots" / L"rev1" / L"model.safetensors", L"..\\..\\blobs\\b1");
  link(repo / L"snapshots" / L"rev1" / L"config.json", repo / L"blobs" / L"b2");
  link(repo / L"snapshots" / L"rev2" / L"gone.safetensors", L"..\\..\\blobs\\missing");
  link(repo / L"snapshots" / L"rev2" / L"folder", L"..\\..\\blobs");
  DetectorContext context;
  context.read_link_target = [&](const fs::path& p) -> std::optional<fs::path> {
    auto it = targets.find(p.native());
    if (it == targets.end()) return std::nullopt;
    return it->second;
  };
  ScopedEnv env(L"HF_HOME", dir / L"hf");
  auto found = detect_huggingface_models(context);
  ASSERT_TRUE(found.source);
  // The larger snapshot's linked files; the blob b3 no snapshot names does not count.
  EXPECT_EQ(names_and_sizes(found.source->models), (Listed{{"org/linked", 1020}}));
}

TEST(HuggingFace, NoCacheNoSource) {
  ScopedEnv env(L"HF_HOME", std::nullopt);
  testing::FixtureDir dir("ai-hf-none");
  DetectorContext context;
  context.home = dir.path();
  EXPECT_FALSE(detect_huggingface_models(context).source);
}

}  // namespace
}  // namespace marsolin::ai_models
