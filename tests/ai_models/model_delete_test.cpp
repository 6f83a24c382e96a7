// Deleting one model: a model file through the enhanced delete, a package
// folder removed whole, and the refusals, as one table over a fixture.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "ai_models/model_delete.h"
#include "ai_models/model_folders.h"
#include "platform/known_folders.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/walk.h"
#include "support/fixture.h"

namespace marsolin::ai_models {
namespace {

namespace fs = std::filesystem;
using testing::FixtureDir;
using testing::write_text;

std::string text(const fs::path& p) { return platform::to_utf8(p.native()); }

constexpr const char* k_not_a_package = "当前目录不是可删除的 AI 模型包";
constexpr const char* k_not_a_model = "当前文件格式不在 AI 模型删除范围内";
constexpr const char* k_no_file = "模型文件不存在，或当前路径不是普通文件";

// Services whose one detector finds a model store in `folder`, as the scan's
// configuration stage would, so small files there are models too.
AiModelServices store_at(const fs::path& folder) {
  AiModelServices services;
  services.detectors = {[folder](const DetectorContext&) {
    DetectorResult found;
    found.source = AiModelSource{"Test", folder, 0, 0, scan_model_folder(folder)};
    return found;
  }};
  return services;
}

TEST(AiModelDelete, ModelsGoAndEverythingElseIsRefused) {
  FixtureDir dir("model-delete");
  auto at = [&](const wchar_t* rel) { return dir / rel; };
  write_text(at(L"spaced.gguf"), "1234");
  write_text(at(L"Pack.MLPackage\\Data\\weights.bin"), std::string(300, 'w'));
  write_text(at(L"Pack.MLPackage\\Manifest.json"), std::string(20, 'm'));
  write_text(at(L"models\\a.gguf"), "a");
  write_text(at(L"models\\b.safetensors"), "b");
  write_text(at(L"notes.txt"), "text");
  write_text(at(L"one.gguf"), "1");
  write_text(at(L"model.ckpt.data-00000-of-00001"), "shard");
  ASSERT_TRUE(platform::make_dirs(at(L"empty.mlpackage")));
  write_text(at(L"long\\x.safetensors"), "123456");

  struct Case {
    std::string path;
    std::optional<std::string> error;  // else deleted, freeing `freed` logical bytes
    std::uint64_t freed = 0;
    fs::path gone;
  };
  const std::vector<Case> cases = {
      {" \t" + text(at(L"spaced.gguf")) + "\r\n\u3000", std::nullopt, 4, at(L"spaced.gguf")},
      {text(at(L"Pack.MLPackage")), std::nullopt, 320, at(L"Pack.MLPackage")},
      {text(at(L"models")), k_not_a_package, 0, {}},
      {text(at(L"notes.txt")), k_not_a_model, 0, {}},
      {text(at(L"missing.gguf")), k_no_file, 0, {}},
      {text(at(L"one.gguf")), std::nullopt, 1, at(L"one.gguf")},
      {text(at(L"model.ckpt.data-00000-of-00001")), std::nullopt, 5, at(L"model.ckpt.data-00000-of-00001")},
      {text(at(L"empty.mlpackage")), std::nullopt, 0, at(L"empty.mlpackage")},
      {"\\\\?\\" + text(at(L"long\\x.safetensors")), std::nullopt, 6, at(L"long\\x.safetensors")},
      // Cut at the NUL, the text would name the whole models folder.
      {text(at(L"models")) + std::string(1, '\0') + "\\a.gguf", k_no_file, 0, {}},
      {"", k_no_file, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = delete_ai_model(c.path, {}, store_at(dir.path()));
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->success_count, 1u);
    EXPECT_EQ(answer->failed_count, 0u);
    EXPECT_EQ(answer->freed_logical_size, c.freed);
    ASSERT_EQ(answer->file_results.size(), 1u);
    EXPECT_TRUE(answer->file_results[0].success);
    EXPECT_EQ(answer->file_results[0].path.find("\\\\?\\"), std::string::npos);
    EXPECT_FALSE(platform::path_exists(c.gone));
  }
  EXPECT_TRUE(platform::path_exists(at(L"models\\a.gguf")));
  EXPECT_TRUE(platform::path_exists(at(L"notes.txt")));
}

TEST(AiModelDelete, APackageIsMeasuredAndSummarisedLikeTheEnhancedDelete) {
  FixtureDir dir("model-package");
  write_text(dir / L"m.mlpackage\\w", std::string(2048, 'w'));
  auto s = delete_model_package(dir / L"m.mlpackage", {});
  Json j = s;
  EXPECT_EQ(j.dump(), Json::parse(R"({"success_count":1,"failed_count":0,"reboot_pending_count":0,
    "freed_physical_size":2048,"freed_logical_size":2048,"skipped_size":0,
    "file_results":[{"path":)" + Json(text(dir / L"m.mlpackage")).dump() +
                                  R"(,"success":true,"logical_size":2048,"physical_size":2048,
      "failure_reason":null,"marked_for_reboot":false}],
    "needs_reboot":false,"summary_message":"成功释放 2 KB","warning":null})")
                          .dump());

  write_text(dir / L"e.mlpackage\\.keep\\x", "");
  auto empty = delete_model_package(dir / L"e.mlpackage", {});
  EXPECT_EQ(empty.success_count, 1u);
  EXPECT_EQ(empty.summary_message, "没有文件被清理");
}

TEST(AiModelDelete, APackageUnderSystem32IsRefusedByTheJudge) {
  wchar_t system[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  fs::path package = fs::path(system) / (L"marsolin-test-" + std::to_wstring(::GetCurrentProcessId()) + L".mlpackage");
  write_text(package / L"weights.bin", "w");
  auto answer = delete_ai_model(text(package), {}, {});
  bool still_there = platform::path_exists(package / L"weights.bin");
  (void)platform::remove_tree(package);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->success_count, 0u);
  EXPECT_EQ(answer->failed_count, 1u);
  EXPECT_EQ(answer->skipped_size, 1u);
  ASSERT_EQ(answer->file_results.size(), 1u);
  ASSERT_TRUE(answer->file_results[0].failure_reason);
  EXPECT_EQ(answer->file_results[0].failure_reason->kind, cleaner::DeleteFailureReason::Kind::Other);
  EXPECT_FALSE(answer->file_results[0].failure_reason->text.empty());
  EXPECT_TRUE(still_there);
}

TEST(AiModelDelete, APackageThatIsALinkLeavesItsTargetAlone) {
  FixtureDir dir("model-link");
  write_text(dir / L"real\\weights.bin", "precious");
  testing::make_dir_link(dir / L"real", dir / L"linked.mlpackage");
  auto answer = delete_ai_model(text(dir / L"linked.mlpackage"), {}, {});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->file_results.size(), 1u);
  EXPECT_EQ(answer->file_results[0].logical_size, 0u);
  EXPECT_EQ(answer->freed_logical_size + answer->skipped_size, 0u);
  EXPECT_TRUE(testing::file_exists(dir / L"real\\weights.bin"));
}

TEST(AiModelDelete, AModelHeldOpenFailsWithNoRebootPending) {
  FixtureDir dir("model-held");
  write_text(dir / L"held.gguf", "in use");
  std::optional<Result<cleaner::EnhancedDeleteSummary>> answer;
  {
    testing::LockedFile lock(dir / L"held.gguf");
    answer = delete_ai_model(text(dir / L"held.gguf"), {}, store_at(dir.path()));
  }
  ASSERT_TRUE(*answer) << answer->error();
  const auto& s = **answer;
  EXPECT_EQ(s.success_count, 0u);
  EXPECT_EQ(s.failed_count, 1u);
  EXPECT_EQ(s.reboot_pending_count, 0u);
  EXPECT_FALSE(s.needs_reboot);
  ASSERT_EQ(s.file_results.size(), 1u);
  EXPECT_FALSE(s.file_results[0].marked_for_reboot);
  EXPECT_TRUE(platform::path_exists(dir / L"held.gguf"));
}

}  // namespace
}  // namespace marsolin::ai_models
