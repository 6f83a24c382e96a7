// What each engine answers for ordinary paths: outcomes, sizes, texts.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "cleaner/delete_engine.h"
#include "cleaner/enhanced_delete.h"
#include "cleaner/permanent_delete.h"
#include "scratch.h"

namespace marsolin::cleaner {
namespace {

using testing::no_services;
using testing::on_disk;
using testing::Scratch;
using testing::utf8;
using Kind = DeleteFailureReason::Kind;

TEST(EnhancedDelete, SizesAreLogicalAndRoundedToClusters) {
  Scratch s(L"enhanced");
  auto one = s.file(L"one.tmp", "1");
  auto none = s.file(L"none.tmp", "");
  s.file(L"folder\\a.txt", std::string(10, 'a'));
  s.file(L"folder\\sub\\b.txt", std::string(100, 'b'));
  auto ctx = new_enhanced_delete_context(no_services);
  auto cluster = cluster_size_for_drive(*ctx, "C:\\");
  auto summary =
      enhanced_delete_paths(*ctx, {utf8(one), utf8(none), utf8(s.dir() / L"folder"), utf8(s.dir() / L"gone")});
  ASSERT_EQ(summary.file_results.size(), 4u);
  EXPECT_EQ(summary.file_results[0].logical_size, 1u);
  EXPECT_EQ(summary.file_results[0].physical_size, cluster);
  EXPECT_EQ(summary.file_results[1].physical_size, 0u);
  EXPECT_EQ(summary.file_results[2].logical_size, 10u);  // direct entries only
  EXPECT_TRUE(summary.file_results[2].success);
  EXPECT_FALSE(on_disk(s.dir() / L"folder"));
  EXPECT_EQ(summary.file_results[3].failure_reason, DeleteFailureReason::of(Kind::NotFound));
  EXPECT_EQ(summary.success_count, 3u);
  EXPECT_EQ(summary.failed_count, 1u);
  EXPECT_EQ(summary.freed_logical_size, 11u);
  EXPECT_EQ(summary.skipped_size, 0u);

  Json j = summary.file_results[3];
  EXPECT_EQ(j["failure_reason"], "NotFound");
  EXPECT_EQ(Json(DeleteFailureReason::other("x")).dump(), R"({"Other":"x"})");
  EXPECT_EQ(Json(summary).begin().key(), "success_count");
}

TEST(EnhancedDelete, ProfileTopFoldersAndCriticalNames) {
  Scratch s(L"enhanced");
  auto ini = s.file(L"desktop.ini");
  wchar_t profile[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  auto top = std::filesystem::path(std::wstring(profile, n)) / L"mg-top-folder";
  testing::write_bytes(top / L"x.tmp", "x");
  auto ctx = new_enhanced_delete_context(no_services);
  auto summary = enhanced_delete_paths(*ctx, {utf8(ini), utf8(top), utf8(top / L"x.tmp")});
  EXPECT_EQ(summary.file_results[0].failure_reason, DeleteFailureReason::of(Kind::SystemProtected));
  EXPECT_EQ(summary.file_results[1].failure_reason, DeleteFailureReason::of(Kind::SystemProtected));
  EXPECT_TRUE(summary.file_results[2].success);  // a file in it is fine
  platform::remove_tree(top);
}

TEST(EnhancedDelete, FreedSummaryTexts) {
  struct Case {
    std::uint64_t freed, skipped, pending;
    const char* text;
  };
  const Case cases[] = {
      {1610612736, 0, 0, "成功释放 1.5 GB"},
      {4096, 0, 0, "成功释放 4 KB"},
      {1048576, 0, 0, "成功释放 1.0 MB"},
      {0, 0, 3, "3 个文件将在重启后删除"},
      {1572864, 524288, 2, "成功释放 1.5 MB，512 KB 跳过，2 个文件将在重启后删除"},
      {0, 3 * 1048576, 0, "3.0 MB 跳过"},
      {0, 0, 0, "没有文件被清理"},
  };
  for (const auto& c : cases) {
    EnhancedDeleteSummary s;
    s.freed_physical_size = c.freed;
    s.skipped_size = c.skipped;
    s.reboot_pending_count = c.pending;
    build_freed_summary(s);
    EXPECT_EQ(s.summary_message, c.text);
  }
}

TEST(EnhancedDelete, BinItemsWithoutADriveLetterFailWithoutTheShell) {
  auto ctx = new_enhanced_delete_context(no_services);
  int calls = 0;
  ctx->empty_recycle_bin = [&](const std::string&) -> Result<void> {
    ++calls;
    return ok();
  };
  auto s = enhanced_delete_paths(*ctx, {"\\\\server\\share\\$Recycle.Bin\\S-1\\$RA.txt"});
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(s.file_results.size(), 1u);
  EXPECT_EQ(s.file_results[0].failure_reason, DeleteFailureReason::other("回收站路径缺少有效盘符"));
}

TEST(GuardedDelete, OutcomesAndReasons) {
  Scratch s(L"guarded");
  auto plain = s.file(L"notes.txt", "12345");
  auto folder_file = s.file(L"folder\\x.bin", std::string(7, 'x'));
  auto documents = s.dir() / L"Documents";
  std::filesystem::create_directories(documents);
  auto dll = s.file(L"Windows\\old.dll");
  auto r = delete_paths_guarded(no_services, {utf8(plain), utf8(folder_file.parent_path()), utf8(s.dir() / L"missing"),
                                              utf8(documents), utf8(dll)});
  EXPECT_EQ(r.success_count, 2u);
  EXPECT_EQ(r.freed_size, 12u);
  ASSERT_EQ(r.failed_files.size(), 3u);
  EXPECT_EQ(r.failed_files[0].reason, "文件不存在");
  EXPECT_EQ(r.failed_files[1].reason, "系统保护路径，禁止删除");
  EXPECT_EQ(r.failed_files[2].reason, "系统保护路径，禁止删除");
  EXPECT_EQ(r.failed_count + r.success_count + r.reboot_pending_count, 5u);
  EXPECT_TRUE(on_disk(documents));
  EXPECT_TRUE(on_disk(dll));
}

class PermanentDelete : public ::testing::Test {
 protected:
  Scratch data_{L"data"};
  Scratch s_{L"leftovers"};
  PermanentDeleteEngine engine_ = make_permanent_delete_engine(no_services, data_.dir() / L"leftover_whitelist.json");
};

TEST_F(PermanentDelete, ProgramFilesGoToManualReviewUnlessAllowed) {
  for (int i = 0; i < 12; ++i) s_.file(L"App\\lib" + std::to_wstring(i) + L".DLL");
  auto engine = make_permanent_delete_engine(no_services, data_.dir() / L"leftover_whitelist.json");
  auto verdict = check_permanent_delete_safety(engine, utf8(s_.dir() / L"App"), false);
  ASSERT_EQ(verdict.kind, LeftoverSafety::Kind::ContainsExecutables);
  EXPECT_EQ(verdict.files.size(), 10u);
  EXPECT_TRUE(verdict.files[0].starts_with(utf8(s_.dir() / L"App") + "\\")) << verdict.files[0];
  auto text = describe_leftover_safety(verdict);
  EXPECT_TRUE(text.starts_with("包含 10 个可执行文件: ")) << text;
  EXPECT_TRUE(text.ends_with(" 等")) << text;

  auto review = permanent_delete_paths(engine, {utf8(s_.dir() / L"App")}, false);
  EXPECT_EQ(review.manual_review_count, 1u);
  EXPECT_TRUE(review.details[0].needs_manual_review);
  EXPECT_TRUE(on_disk(s_.dir() / L"App"));
  auto allowed = permanent_delete_paths(engine, {utf8(s_.dir() / L"App")}, true);
  EXPECT_EQ(allowed.success_count, 1u);
  EXPECT_EQ(allowed.details[0].deleted_files, 12u);
  EXPECT_FALSE(on_disk(s_.dir() / L"App"));
}

TEST_F(PermanentDelete, TheExecutableSearchStopsFiveLevelsDown) {
  s_.file(L"five\\1\\2\\3\\4\\tool.exe");
  s_.file(L"six\\1\\2\\3\\4\\5\\tool.exe");
  auto engine = make_permanent_delete_engine(no_services, data_.dir() / L"leftover_whitelist.json");
  EXPECT_EQ(check_permanent_delete_safety(engine, utf8(s_.dir() / L"five"), false).kind,
            LeftoverSafety::Kind::ContainsExecutables);
  EXPECT_EQ(check_permanent_delete_safety(engine, utf8(s_.dir() / L"six"), false).kind, LeftoverSafety::Kind::Safe);
}

TEST_F(PermanentDelete, AnUnreadableWhitelistRefusesEverything) {
  testing::write_bytes(data_.dir() / L"leftover_whitelist.json", "{\"entries\": [{\"path\": \"C:\\\\x\"}]}");
  auto engine = make_permanent_delete_engine(no_services, data_.dir() / L"leftover_whitelist.json");
  auto folder = s_.file(L"Old\\x.txt").parent_path();
  auto verdict = check_permanent_delete_safety(engine, utf8(folder), true);
  ASSERT_EQ(verdict.kind, LeftoverSafety::Kind::InProtectedPath);
  EXPECT_TRUE(verdict.reason.starts_with("无法读取用户白名单，已拒绝删除: 解析卸载残留白名单失败 ")) << verdict.reason;
  auto result = permanent_delete_paths(engine, {utf8(folder)}, true);
  EXPECT_EQ(result.failed_count, 1u);
  EXPECT_TRUE(result.details[0].failure_reason->starts_with("系统保护路径: 无法读取用户白名单"));
  EXPECT_TRUE(on_disk(folder));
}

TEST_F(PermanentDelete, OutcomesAndRecords) {
  auto folder = s_.file(L"Old\\a.txt", "abc").parent_path();
  s_.file(L"Old\\sub\\b.txt", "de");
  auto missing = s_.dir() / L"NotThere";
  auto r = permanent_delete_paths(engine_, {utf8(folder), utf8(missing), "D:\\Data\\Pictures"}, false);
  ASSERT_EQ(r.details.size(), 3u);
  EXPECT_TRUE(r.details[0].success);
  EXPECT_EQ(r.details[0].deleted_files, 2u);
  EXPECT_EQ(r.details[0].freed_size, 5u);
  EXPECT_TRUE(r.details[1].failure_reason->starts_with("删除失败: ")) << *r.details[1].failure_reason;
  EXPECT_EQ(*r.details[2].failure_reason, "系统保护路径: 路径包含受保护目录: Pictures");
  EXPECT_EQ(r.success_count + r.failed_count + r.manual_review_count + r.reboot_pending_count, 3u);
  Json j = r.details[2];
  EXPECT_EQ(j["safety_check"].dump(), R"({"InProtectedPath":{"reason":"路径包含受保护目录: Pictures"}})");
  EXPECT_EQ(Json(r.details[0])["safety_check"], "Safe");
}

TEST(EnhancedDelete, TheOwnershipStepActsOnALinkItselfAndNeverRecurses) {
  auto [owner, grant] = ownership_arguments("C:\\Windows\\Temp\\x");
  for (const auto& args : {owner, grant}) {
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], L"C:\\Windows\\Temp\\x");
    EXPECT_NE(std::find(args.begin(), args.end(), L"/L"), args.end());
    EXPECT_EQ(std::find(args.begin(), args.end(), L"/T"), args.end());
  }
  EXPECT_EQ(owner[1], L"/setowner");
  EXPECT_EQ(grant[1], L"/grant");
}

}  // namespace
}  // namespace marsolin::cleaner
