// The discovery pipeline over detectors a test decides, and the command
// through the command table.
#include <gtest/gtest.h>

#include "../commands/recording_app.h"
#include "../ipc/call.h"
#include "ai_models/discovery.h"
#include "platform/text.h"
#include "support/fake_facts.h"
#include "support/fixture.h"

namespace marsolin::ai_models {
namespace {

namespace fs = std::filesystem;

AiModelFile model(std::string name, std::uint64_t size, fs::path path) {
  return {std::move(name), size, std::move(path)};
}

AiModelSource source(std::string name, fs::path path, std::vector<AiModelFile> models) {
  AiModelSource s{std::move(name), std::move(path), 0, 0, std::move(models)};
  recount(s);
  return s;
}

std::vector<std::string> summary(const std::vector<AiModelSource>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) {
    std::string line = s.name + "=" + std::to_string(s.total_size) + ":";
    for (const auto& m : s.models) line += " " + m.name;
    out.push_back(line);
  }
  return out;
}

TEST(ModelDedupe, FirstReportOfTheHigherRankWins) {
  testing::FixtureDir dir("ai-dedupe");
  testing::write_text(dir / L"lms" / L"shared.gguf", "12345");
  testing::write_text(dir / L"pkg.mlpackage" / L"w", "1");
  auto shared = dir / L"lms" / L"shared.gguf";
  std::wstring other_case = dir.path().native() + L"\\LMS\\SHARED.GGUF";
  auto out = dedupe_model_sources({
      source("LM Studio", dir / L"lms", {model("shared.gguf", 5, shared), model("solo.gguf", 9, dir / L"solo.gguf")}),
      source("Custom", dir / L"c", {model("c.gguf", 1, dir / L"c.gguf")}),
      source("ComfyUI", dir / L"comfy",
             {model("loras / shared.gguf", 5, shared), model("again", 5, fs::path(other_case)),
              model("pkg", 1, dir / L"pkg.mlpackage"), model("pkg-other-name", 1, dir / L"pkg.mlpackage")}),
      source("Ollama", dir / L"o", {model("pkg", 1, dir / L"pkg.mlpackage")}),
      source("HuggingFace", dir / L"hf", {}),
  });
  EXPECT_EQ(summary(out),
            (std::vector<std::string>{"LM Studio=9: solo.gguf", "ComfyUI=7: loras / shared.gguf pkg pkg-other-name",
                                      "Ollama=1: pkg", "Custom=1: c.gguf"}));
}

TEST(ModelDedupe, MergeBySameNameKeepsTheFirstPath) {
  testing::FixtureDir dir("ai-merge");
  auto out = merge_sources_by_name({
      source("ComfyUI", dir / L"comfy", {model("a", 10, dir / L"a.gguf")}),
      source("未归类", dir / L"u", {model("u", 50, dir / L"u.gguf")}),
      source("ComfyUI", dir / L"elsewhere", {model("b", 100, dir / L"b.gguf"), model("a-again", 10, dir / L"a.gguf")}),
  });
  EXPECT_EQ(summary(out), (std::vector<std::string>{"ComfyUI=110: b a", "未归类=50: u"}));
  EXPECT_EQ(out[0].path, dir / L"comfy");
  EXPECT_EQ(out[0].model_count, 2u);
}

TEST(ModelDedupe, APlatformKeepsItsFolderWhenTheVolumePassFoundMore) {
  testing::FixtureDir dir("ai-summary");
  auto out = summarise_sources({
      source("ComfyUI", dir / L"comfy" / L"models", {model("checkpoints / sd", 70, dir / L"comfy" / L"sd.gguf")}),
      source("未归类", dir / L"u", {model("u.gguf", 75, dir / L"u.gguf")}),
      source("ComfyUI", dir / L"models2" / L"loras", {model("near.gguf", 80, dir / L"models2" / L"near.gguf")}),
  });
  EXPECT_EQ(summary(out), (std::vector<std::string>{"ComfyUI=150: near.gguf checkpoints / sd", "未归类=75: u.gguf"}));
  EXPECT_EQ(out[0].path, dir / L"comfy" / L"models");
}

TEST(ModelDedupe, CoveredRootsSkipTheUnsortedSource) {
  auto roots = collect_covered_roots({
      source("Ollama", L"C:\\o", {model("m", 1, L"C:\\o"), model("blob", 1, L"C:\\o\\blobs\\b")}),
      source("未归类", L"D:\\u", {model("u", 1, L"D:\\u\\x.bin")}),
      source("ComfyUI", L"", {model("c", 1, L"C:\\O\\blobs\\c")}),
  });
  std::vector<std::string> got;
  for (const auto& r : roots) got.push_back(r.source_name + " " + platform::to_utf8(r.path.native()));
  // An Ollama model's path is its store, so the store's parent is covered too.
  EXPECT_EQ(got, (std::vector<std::string>{"Ollama C:\\o", "Ollama C:\\", "Ollama C:\\o\\blobs"}));
}

ModelSourceDetector fixed(std::vector<std::string> warnings, std::optional<AiModelSource> found) {
  return [=](const DetectorContext&) { return DetectorResult{warnings, found}; };
}

AiModelServices fake_services(std::vector<ModelSourceDetector> detectors) {
  AiModelServices services;
  services.detectors = std::move(detectors);
  services.profile_folder = [] { return std::optional<fs::path>(); };
  services.drive_letters = [] { return std::vector<char>{}; };
  return services;
}

TEST(ModelPipeline, StagesWarningsAndInvalidPaths) {
  testing::FixtureDir dir("ai-pipeline");
  std::wstring bad = dir.path().native() + L"\\bad";
  bad.push_back(static_cast<wchar_t>(0xDC00));
  bad += L".gguf";
  auto services = fake_services({
      fixed({"first"}, source("Ollama", dir / L"o", {model("m", 3, dir / L"o" / L"m.gguf")})),
      fixed({}, std::nullopt),
      fixed({"third"},
            source("ComfyUI", dir / L"c", {model("bad", 9, fs::path(bad)), model("ok", 4, dir / L"ok.gguf")})),
      fixed({}, source("HuggingFace", dir / L"h", {})),
  });
  testing::RecordingApp sink;
  auto result = discover_ai_models(false, true, sink, services);
  EXPECT_EQ(result.discovery_mode, "quick");
  std::vector<std::string> stages;
  for (const auto& p : result.phase_durations) stages.push_back(p.stage + "/" + p.label);
  EXPECT_EQ(stages, (std::vector<std::string>{"config/配置与平台目录扫描", "dedupe/配置结果去重", "summary/结果汇总"}));
  std::string shown = platform::to_utf8(dir.path().native()) + "\\bad\xEF\xBF\xBD.gguf";
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"first", "third", shown + ": path contains invalid UTF-8 characters"}));
  EXPECT_EQ(summary(result.sources), (std::vector<std::string>{"ComfyUI=4: ok", "Ollama=3: m"}));
  EXPECT_EQ(result.total_size, 7u);
  EXPECT_EQ(result.total_model_count, 2u);
  EXPECT_EQ(result.source_count, 2u);

  auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].first, "ai-models:progress");
    EXPECT_EQ(events[i].second["stage"], std::vector<std::string>({"config", "dedupe", "summary"})[i]);
    EXPECT_TRUE(events[i].second["drive_label"].is_null());
  }
  EXPECT_EQ(events[0].second["message"], "正在读取 AI 平台配置和已知模型目录");
  // Serialised, the answer holds only text a page can read.
  Json j = result;
  EXPECT_EQ(j.dump().find("\\ud"), std::string::npos);
}

TEST(ModelPipeline, DeepWithoutElevationWarnsAndStaysQuick) {
  auto services = fake_services({fixed({"w"}, std::nullopt)});
  NullEventSink sink;
  auto result = discover_ai_models(true, false, sink, services);
  EXPECT_EQ(result.discovery_mode, "quick");
  ASSERT_FALSE(result.warnings.empty());
  EXPECT_EQ(result.warnings.back(), k_elevation_warning);
  EXPECT_EQ(result.phase_durations.size(), 3u);
  // Elevated with no NTFS drive: deep, and nothing more.
  auto deep = discover_ai_models(true, true, sink, services);
  EXPECT_EQ(deep.discovery_mode, "deep");
  EXPECT_EQ(deep.warnings, std::vector<std::string>{"w"});
  EXPECT_EQ(deep.phase_durations.size(), 3u);
}

TEST(ModelCommand, AnswersThroughTheTable) {
  test_support::FakeFacts facts;  // not elevated
  auto services = test_support::services_with(facts);
  services.ai_models = fake_services({});
  services.ai_models.detectors = {fixed({}, std::nullopt)};
  auto app = std::make_shared<testing::RecordingApp>(services);
  const auto& table = ipc::command_table();

  auto quick = ipc::testing::call(table, "scan_ai_model_assets", Json::object(), app);
  ASSERT_TRUE(quick.reply && quick.reply->ok) << ipc::testing::error_of(quick);
  const Json& answer = quick.reply->value;
  std::vector<std::string> keys;
  for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"total_size", "total_model_count", "source_count", "sources", "warnings",
                                            "scan_duration_ms", "discovery_mode", "phase_durations"}));
  EXPECT_EQ(answer["sources"], Json::array());
  EXPECT_EQ(answer["warnings"], Json::array());
  EXPECT_EQ(answer["discovery_mode"], "quick");
  EXPECT_EQ(answer["phase_durations"].size(), 3u);

  auto deep = ipc::testing::call(table, "scan_ai_model_assets", {{"enableDeepDiscovery", true}}, app);
  ASSERT_TRUE(deep.reply && deep.reply->ok);
  EXPECT_EQ(deep.reply->value["warnings"], Json::array({std::string(k_elevation_warning)}));
  EXPECT_EQ(deep.reply->value["discovery_mode"], "quick");

  auto null_flag = ipc::testing::call(table, "scan_ai_model_assets", {{"enableDeepDiscovery", nullptr}}, app);
  ASSERT_TRUE(null_flag.reply && null_flag.reply->ok);
  EXPECT_EQ(null_flag.reply->value["warnings"], Json::array());
  auto wrong = ipc::testing::call(table, "scan_ai_model_assets", {{"enableDeepDiscovery", "yes"}}, app);
  ASSERT_TRUE(wrong.reply);
  EXPECT_FALSE(wrong.reply->ok);
}

}  // namespace
}  // namespace marsolin::ai_models
