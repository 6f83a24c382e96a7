// The name rules and path tests of the model scan, as tables.
#include <gtest/gtest.h>

#include "ai_models/detectors.h"
#include "ai_models/model_folders.h"
#include "ai_models/model_rules.h"
#include "platform/text.h"
#include "support/fixture.h"

namespace marsolin::ai_models {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(ModelRules, ClassifiesByNameAlone) {
  struct Case {
    const wchar_t* path;
    std::optional<std::uint64_t> minimum;
  };
  const Case cases[] = {
      {L"C:\\m\\x.GGUF", 50 * MiB},
      {L"x.SafeTensors", 50 * MiB},
      {L"x.Pdiparams", 100 * MiB},
      {L"a\\b.onnx", 100 * MiB},
      {L"x.ckpt", 500 * MiB},
      {L"x.t7", 500 * MiB},
      {L"model.ckpt.data-00000-of-00001", 500 * MiB},
      {L"ckpt.data-7", 500 * MiB},
      {L"CKPT.DATA-7.whatever", 500 * MiB},
      {L"x.bin", 1024 * MiB},
      {L"x.joblib", 1024 * MiB},
      {L"a name longer than a short string.SafeTensors", 50 * MiB},
      {L"a long model name.CKPT.Data-00001-of-00002", 500 * MiB},
      {L"a long name ending in ckpt.data", std::nullopt},
      {L"x.safetensorsx", std::nullopt},
      {L"x.gguf2", std::nullopt},
      {L"x.ggu", std::nullopt},
      {L".bin", std::nullopt},
      {L"ckpt.data", std::nullopt},
      {L"model.ckpt.index", std::nullopt},
      {L"weights.bin.part", std::nullopt},
      {L"noextension", std::nullopt},
      {L"C:\\models\\", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_model_file(c.path), c.minimum) << platform::to_utf8(c.path);
  }
  // A name holding an unpaired surrogate is not valid text: no model.
  std::wstring bad = L"x";
  bad.push_back(static_cast<wchar_t>(0xD800));
  bad += L".gguf";
  EXPECT_EQ(classify_model_file(bad), std::nullopt);
  EXPECT_TRUE(is_model_package(L"C:\\x\\Foo.MLPACKAGE"));
  EXPECT_FALSE(is_model_package(L"C:\\x\\Foo.mlpackage2"));
}

TEST(ModelRules, BinAndDlcNeedAModelFolderOrName) {
  struct Case {
    const char* path;
    bool model_like;
  };
  const Case cases[] = {
      {"D:\\backup\\data.bin", false},
      {"D:\\backup\\models\\data.bin", true},
      {"D:/backup/Models/data.bin", true},
      {"D:\\backup\\qwen-7b-chat.bin", true},
      {"D:\\x\\pytorch_model-00001.BIN", true},
      {"D:\\x\\game.dlc", false},
      {"D:\\ai\\game.dlc", true},
      {"D:\\backup\\data.gguf", true},
      {"D:\\backup\\data", true},
      {"D:\\mymodels\\data.bin", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_model_file(c.path), c.model_like) << c.path;
}

TEST(ModelRules, ExcludedFoldersAtAnyDepth) {
  struct Case {
    const char* path;
    bool excluded;
  };
  const Case cases[] = {
      {"C:\\Windows\\x.onnx", true},
      {"D:\\backup\\old\\Windows\\System32\\x.onnx", true},
      {"D:\\Program Files (x86)\\App\\x.onnx", true},
      {"D:\\SteamLibrary\\steamapps\\common\\g\\x.pak.bin", true},
      {"D:\\proj\\target\\x.onnx", true},
      {"D:\\proj\\Target\\x.onnx", true},
      {"D:\\p\\node_modules\\x.onnx", true},
      {"C:\\Users\\a\\AppData\\Local\\Google\\Chrome\\User Data\\OptGuideOnDeviceModel\\2024\\weights.bin", true},
      {"D:\\3DMark Demo\\x.onnx", true},
      {"D:\\3DMarks\\x.onnx", false},
      {"D:\\targets\\x.onnx", false},
      {"D:\\models\\x.onnx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_excluded_model_path(c.path), c.excluded) << c.path;
  EXPECT_TRUE(is_game_library_path("E:\\Epic Games\\x"));
  EXPECT_FALSE(is_game_library_path("E:\\Epic\\x"));
}

TEST(ModelRules, SourceLabelsFirstRowWins) {
  struct Case {
    const char* path;
    const char* label;
  };
  const Case cases[] = {
      {"D:\\x\\checkpoints\\huggingface\\m.safetensors", "ComfyUI"},
      {"D:\\x\\huggingface\\checkpoints\\m.safetensors", "ComfyUI"},
      {"D:\\cache\\hub\\models--org--m\\blobs\\abc", "HuggingFace"},
      {"D:\\u\\.LMStudio\\models\\m.gguf", "LM Studio"},
      {"D:\\u\\.ollama\\models\\blobs\\sha256-1", "Ollama"},
      {"D:\\src\\llama.cpp\\m.gguf", "llama.cpp"},
      {"D:\\llama\\models\\m.gguf", "llama.cpp"},
      {"D:\\backup\\models\\data.bin", "未归类"},
  };
  for (const auto& c : cases) EXPECT_EQ(model_source_label(c.path), c.label) << c.path;
}

TEST(ModelRules, UnderRootByWholeComponents) {
  testing::FixtureDir dir("ai-roots");
  testing::write_text(dir / L"Models" / L"a.gguf", "x");
  testing::write_text(dir / L"Models2" / L"b.gguf", "x");
  struct Case {
    std::filesystem::path path;
    std::filesystem::path root;
    bool under;
  };
  const Case cases[] = {
      {dir / L"Models" / L"a.gguf", dir / L"Models", true},
      {dir / L"MODELS" / L"a.gguf", dir / L"models\\", true},
      {dir / L"Models", dir / L"Models", true},
      {dir / L"Models2" / L"b.gguf", dir / L"Models", false},
      {L"Q:\\nowhere\\x\\y.gguf", L"q:/nowhere/X", true},
      {L"Q:\\nowhere\\xy.gguf", L"q:/nowhere/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_under_root(c.path, c.root), c.under) << c.path.string() << " under " << c.root.string();
  }
}

TEST(ComfyConfig, BasePathFirstInKeyOrderDepthFirst) {
  struct Case {
    const char* json;
    std::optional<std::string> base;
  };
  const Case cases[] = {
      {R"({"basePath": "D:\\ComfyUI"})", "D:\\ComfyUI"},
      {R"({"z": {"basePath": "late"}, "a": [1, {"basePath": "early"}]})", "early"},
      {R"({"basePath": 3, "b": {"basePath": "nested"}})", "nested"},
      {R"([{"x": 1}, {"basePath": "second"}])", "second"},
      {R"({"basepath": "x"})", std::nullopt},
      {R"("basePath")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_json_base_path(Json::parse(c.json)), c.base) << c.json;
}

// The shape of ComfyUI's published example file, with the cases the line
// reader has to get right.
TEST(ComfyConfig, ExtraModelPathsLineReader) {
  testing::FixtureDir dir("ai-yaml");
  auto yaml = dir / L"extra_model_paths.yaml";
  auto roots = [&](std::string_view text) {
    testing::write_text(yaml, text);
    std::vector<std::string> out;
    for (const auto& p : read_extra_model_paths(L"C:\\base", yaml)) out.push_back(platform::to_utf8(p.native()));
    return out;
  };
  EXPECT_EQ(roots("#Rename this to extra_model_paths.yaml and ComfyUI will load it\r\n"
                  "#config for a1111 ui\r\n"
                  "a111:\r\n"
                  "    base_path: D:/sd\r\n"
                  "    # comment: with a colon\r\n"
                  "    checkpoints: models/Stable-diffusion\r\n"
                  "    loras: |\r\n"
                  "         models/Lora\r\n"
                  "         models/LyCORIS\r\n"
                  "    Checkpoints: ignored/because/capital\r\n"
                  "    vae: \"D:\\sd\\models\\VAE\\\"\r\n"
                  "    controlnet: 'X/CONTROLNET/'\r\n"
                  "    embeddings:\r\n"
                  "comfyui:\r\n"
                  "    base_path: rel/comfy/\r\n"
                  "    models: models/\r\n"
                  "    checkpoints: D:\\sd\\ckpt\r\n"),
            (std::vector<std::string>{"D:/sd\\models/Stable-diffusion", "D:/sd\\|", "D:\\sd\\models", "D:/sd\\X",
                                      "C:\\base\\rel/comfy\\models", "D:\\sd\\ckpt"}));
  EXPECT_EQ(roots("a:\n  base_path: D:/sd\n  loras: models/loras/\n"), (std::vector<std::string>{"D:/sd\\models"}));
  EXPECT_EQ(roots("a:\n  loras: models/loras/\n"), std::vector<std::string>{});
  EXPECT_EQ(roots("a:\n  base_path: D:/sd\n  is_default: true\n"), (std::vector<std::string>{"D:/sd\\models"}));
  EXPECT_EQ(read_extra_model_paths(L"C:\\base", dir / L"missing.yaml").size(), 0u);
}

}  // namespace
}  // namespace marsolin::ai_models
