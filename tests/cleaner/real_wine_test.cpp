// The engines against what Wine really does: attributes set by attrib, a
// file held open by a second process, host symlinks made on the Linux side,
// and recycle-bin items of which only some were chosen.
#include <gtest/gtest.h>

#include <windows.h>

#include "child_process.h"
#include "cleaner/cleaner_services.h"
#include "cleaner/delete_engine.h"
#include "cleaner/enhanced_delete.h"
#include "cleaner/permanent_delete.h"
#include "cleaner/shredder.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/user_sid.h"
#include "scratch.h"

namespace marsolin::cleaner {
namespace {

using testing::no_services;
using testing::on_disk;
using testing::Scratch;
using testing::utf8;
using Kind = DeleteFailureReason::Kind;

void attrib_read_only(const std::filesystem::path& file) {
  auto tool = platform::system_tool(L"attrib.exe");
  ASSERT_TRUE(tool);
  auto code = platform::run_and_wait(*tool, {L"+r", file.native()});
  ASSERT_TRUE(code);
  ASSERT_TRUE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY) << "attrib did not set +r";
}

PermanentDeleteEngine no_whitelist(const Scratch& data) {
  return make_permanent_delete_engine(no_services, data.dir() / L"leftover_whitelist.json");
}

TEST(RealWine, ReadOnlyFilesAreDeletedByEveryEngine) {
  Scratch s(L"readonly");
  auto a = s.file(L"guarded.tmp");
  auto b = s.file(L"enhanced.tmp");
  auto c = s.file(L"shred.tmp");
  auto d = s.file(L"leftover\\inner.txt");
  for (const auto& f : {a, b, c, d}) attrib_read_only(f);

  auto guarded = delete_paths_guarded(no_services, {utf8(a)});
  EXPECT_EQ(guarded.success_count, 1u);
  auto ctx = new_enhanced_delete_context(no_services);
  auto enhanced = enhanced_delete_paths(*ctx, {utf8(b)});
  EXPECT_EQ(enhanced.success_count, 1u);
  auto shred = shred_targets(no_services, {utf8(c)});
  ASSERT_EQ(shred.size(), 1u);
  EXPECT_TRUE(shred[0].success) << shred[0].error;
  Scratch data(L"data");
  auto permanent = permanent_delete_paths(no_whitelist(data), {utf8(d.parent_path())}, false);
  EXPECT_EQ(permanent.success_count, 1u) << Json(permanent).dump();
  for (const auto& f : {a, b, c, d}) EXPECT_FALSE(on_disk(f)) << utf8(f);
}

TEST(RealWine, AFileHeldOpenByAnotherProcess) {
  Scratch s(L"held");
  auto in_temp = s.file(L"Temp\\locked.tmp");
  auto in_pictures = s.file(L"Pictures\\locked.tmp");
  auto guarded_scope = s.file(L"Temp\\guarded.dat");
  auto guarded_outside = s.file(L"Pictures\\guarded.dat");
  auto shred_me = s.file(L"Pictures\\shred.dat", "secret");
  testing::Held h1(in_temp), h2(in_pictures), h3(guarded_scope), h4(guarded_outside), h5(shred_me);
  for (const auto* h : {&h1, &h2, &h3, &h4, &h5}) ASSERT_TRUE(h->ready());
  const CleanerServices services = testing::admin_only_folders();

  auto ctx = new_enhanced_delete_context(services);
  auto temp = delete_path_with_fallbacks(*ctx, utf8(in_temp));
  ASSERT_TRUE(temp.failure_reason);
  EXPECT_EQ(temp.failure_reason->kind, Kind::MarkedForReboot) << Json(temp).dump();
  EXPECT_TRUE(temp.marked_for_reboot);
  EXPECT_TRUE(testing::marked_for_reboot(in_temp));

  auto pictures = delete_path_with_fallbacks(*ctx, utf8(in_pictures));
  ASSERT_TRUE(pictures.failure_reason);
  EXPECT_EQ(pictures.failure_reason->kind, Kind::FileLocked) << Json(pictures).dump();
  EXPECT_FALSE(testing::marked_for_reboot(in_pictures));

  ctx->allow_reboot_delete = false;
  auto no_reboot = delete_path_with_fallbacks(*ctx, utf8(in_temp));
  ASSERT_TRUE(no_reboot.failure_reason);
  EXPECT_EQ(no_reboot.failure_reason->kind, Kind::Other);
  EXPECT_TRUE(no_reboot.failure_reason->text.starts_with("删除失败: 直接删除失败: ")) << no_reboot.failure_reason->text;

  auto guarded = delete_paths_guarded(services, {utf8(guarded_scope), utf8(guarded_outside)});
  EXPECT_EQ(guarded.reboot_pending_count, 1u);
  EXPECT_TRUE(testing::marked_for_reboot(guarded_scope));
  EXPECT_FALSE(testing::marked_for_reboot(guarded_outside));
  EXPECT_TRUE(guarded.needs_reboot);
  ASSERT_EQ(guarded.failed_files.size(), 1u);
  EXPECT_EQ(guarded.failed_files[0].path, utf8(guarded_outside));
  EXPECT_TRUE(guarded.failed_files[0].reason.starts_with("删除失败: ")) << guarded.failed_files[0].reason;

  // The shredder cannot open it for writing: nothing is overwritten, it is deferred.
  auto shred = shred_targets(services, {utf8(shred_me)});
  ASSERT_EQ(shred.size(), 1u);
  EXPECT_TRUE(shred[0].deferred) << shred[0].error;
  EXPECT_EQ(testing::read_bytes(shred_me), "secret");
}

// A held file whose delete fails after its read-only, hidden and system
// attributes were cleared for a second try stays as it was, attributes too.
TEST(RealWine, AHeldFileThatStaysKeepsItsAttributes) {
  Scratch s(L"held-attributes");
  struct Case {
    const wchar_t* name;
    bool allow_reboot_delete;
    Kind kind;
  } cases[] = {
      {L"Pictures\\locked.dat", true, Kind::FileLocked},
      {L"Pictures\\no reboot.dat", false, Kind::Other},
  };
  for (const auto& c : cases) {
    auto file = s.file(c.name);
    ASSERT_TRUE(
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    const DWORD before = ::GetFileAttributesW(file.c_str());
    ASSERT_EQ(before & 7u, 7u) << "the attributes were not set";
    testing::Held held(file);
    ASSERT_TRUE(held.ready());
    auto ctx = new_enhanced_delete_context(no_services);
    ctx->allow_reboot_delete = c.allow_reboot_delete;
    auto r = delete_path_with_fallbacks(*ctx, utf8(file));
    ASSERT_TRUE(r.failure_reason) << utf8(file);
    EXPECT_EQ(r.failure_reason->kind, c.kind) << Json(r).dump();
    EXPECT_EQ(::GetFileAttributesW(file.c_str()), before) << utf8(file);
  }
}

// Each engine gets the box holding a link, and the link beside it; what the
// links point at stays whole.
class HostLinks : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  std::filesystem::path dir() const { return testing::k_links_root / GetParam(); }
  void expect_target_untouched() const {
    EXPECT_EQ(testing::read_bytes(dir() / L"target" / L"keep.txt"), "keep me");
    EXPECT_EQ(testing::read_bytes(dir() / L"target" / L"deep" / L"keep2.txt"), "deep");
    EXPECT_EQ(testing::read_bytes(dir() / L"target" / L"tool.exe"), "MZ");
  }
};

TEST_P(HostLinks, TheLinkTargetIsNeverTouched) {
  ASSERT_TRUE(on_disk(dir() / L"box" / L"inner_link" / L"keep.txt")) << "the fixture step did not lay the links";
  auto box = utf8(dir() / L"box");
  auto root_link = utf8(dir() / L"root_link");
  std::wstring engine = GetParam();
  if (engine == L"guarded") {
    delete_paths_guarded(no_services, {box, root_link});
  } else if (engine == L"enhanced") {
    auto ctx = new_enhanced_delete_context(no_services);
    enhanced_delete_paths(*ctx, {box, root_link});
  } else if (engine == L"permanent") {
    Scratch data(L"data");
    permanent_delete_paths(no_whitelist(data), {box, root_link}, true);
  } else if (engine == L"shred") {
    auto results = shred_targets(no_services, {box, root_link});
    for (const auto& r : results) EXPECT_EQ(r.path.find("keep"), std::string::npos) << r.path;
  } else {
    Scratch data(L"data");
    auto engine_state = no_whitelist(data);
    // The program file is reachable only through the links: the check must not see it.
    EXPECT_EQ(check_permanent_delete_safety(engine_state, box, false).kind, LeftoverSafety::Kind::Safe);
    EXPECT_EQ(check_permanent_delete_safety(engine_state, root_link, false).kind, LeftoverSafety::Kind::Safe);
  }
  expect_target_untouched();
  if (engine != L"leftover") {
    EXPECT_FALSE(on_disk(dir() / L"box" / L"a.tmp"));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, HostLinks,
                         ::testing::Values(L"guarded", L"enhanced", L"permanent", L"shred", L"leftover"));

TEST(RealWine, ToolsStartByAbsolutePathWithEachArgumentIntact) {
  auto icacls = platform::system_tool(L"icacls.exe");
  ASSERT_TRUE(icacls);
  wchar_t windows[MAX_PATH];
  UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_TRUE(platform::to_utf8(icacls->native()).starts_with(platform::to_utf8(std::wstring(windows, n)) + "\\"));

  Scratch s(L"args");
  auto out = s.dir() / L"args.txt";
  const std::vector<std::wstring> args = {L"C:\\a folder\\x.tmp", L"say \"hi\" & exit", L"trailing\\", L"", L"/grant",
                                          L"*S-1-5-32-544:F"};
  std::vector<std::wstring> call = {L"args", out.native()};
  call.insert(call.end(), args.begin(), args.end());
  auto code = platform::run_and_wait(testing::k_fixture_exe, call);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 7u);
  std::string raw = testing::read_bytes(out);
  std::wstring text(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
  std::wstring want;
  for (const auto& a : args) want += a + L"\n";
  EXPECT_TRUE(text == want) << platform::to_utf8(text);
}

class RecycleBin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current user's own bin: the only one the engine touches.
    ASSERT_TRUE(platform::current_user_sid());
    bin_ = std::filesystem::path(L"C:\\$Recycle.Bin") / platform::to_wide(*platform::current_user_sid());
    for (const wchar_t* id : {L"AAA.txt", L"BBB.txt"}) {
      ASSERT_TRUE(testing::write_bytes(bin_ / (std::wstring(L"$R") + id), "content"));
      std::string info(24, '\0');
      info[0] = 2;
      info[8] = 42;  // the size Windows recorded
      ASSERT_TRUE(testing::write_bytes(bin_ / (std::wstring(L"$I") + id), info));
    }
  }
  void TearDown() override {
    for (const wchar_t* name : {L"$RAAA.txt", L"$IAAA.txt", L"$RBBB.txt", L"$IBBB.txt"}) {
      platform::remove_tree(bin_ / name);
    }
    ::RemoveDirectoryW(bin_.c_str());  // only when nothing else is in them
    ::RemoveDirectoryW(bin_.parent_path().c_str());
  }
  std::filesystem::path bin_;
};

TEST_F(RecycleBin, OnlySomeItemsChosenRemovesJustThoseAndTheirTwins) {
  auto ctx = new_enhanced_delete_context(no_services);
  int shell_calls = 0;
  ctx->empty_recycle_bin = [&](const std::string&) -> Result<void> {
    ++shell_calls;
    return ok();
  };
  auto s = enhanced_delete_paths(*ctx, {utf8(bin_ / L"$RAAA.txt")});
  EXPECT_EQ(shell_calls, 0);
  ASSERT_EQ(s.file_results.size(), 1u);
  EXPECT_TRUE(s.file_results[0].success);
  EXPECT_EQ(s.file_results[0].logical_size, 42u);
  EXPECT_FALSE(on_disk(bin_ / L"$RAAA.txt"));
  EXPECT_FALSE(on_disk(bin_ / L"$IAAA.txt"));
  EXPECT_TRUE(on_disk(bin_ / L"$RBBB.txt"));
  EXPECT_TRUE(on_disk(bin_ / L"$IBBB.txt"));
}

TEST_F(RecycleBin, EveryItemChosenEmptiesTheBinAndChecksWhatSurvived) {
  auto ctx = new_enhanced_delete_context(no_services);
  std::vector<std::string> roots;
  // A shell that empties only part of the bin: the survivor is a failure.
  ctx->empty_recycle_bin = [&](const std::string& root) -> Result<void> {
    roots.push_back(root);
    platform::remove_tree(bin_ / L"$RAAA.txt");
    ::DeleteFileW((bin_ / L"$IAAA.txt").c_str());
    return ok();
  };
  auto s = enhanced_delete_paths(
      *ctx, {utf8(bin_ / L"$RBBB.txt"), "c:/$recycle.bin/" + utf8(bin_.filename()) + "/$RAAA.txt"});
  EXPECT_EQ(roots, std::vector<std::string>{"C:\\"});
  ASSERT_EQ(s.file_results.size(), 2u);
  EXPECT_FALSE(s.file_results[0].success);
  ASSERT_TRUE(s.file_results[0].failure_reason);
  EXPECT_EQ(s.file_results[0].failure_reason->text, "清空回收站后该项仍未删除");
  EXPECT_TRUE(s.file_results[1].success);
  EXPECT_EQ(s.success_count, 1u);
  EXPECT_EQ(s.failed_count, 1u);
}

TEST_F(RecycleBin, AnotherUsersItemIsRefusedAndNoBinIsEmptied) {
  auto other = std::filesystem::path(L"C:\\$Recycle.Bin\\S-1-5-21-7-7-7-" + std::to_wstring(::GetCurrentProcessId()));
  ASSERT_TRUE(testing::write_bytes(other / L"$RCCC.txt", "theirs"));
  auto ctx = new_enhanced_delete_context(no_services);
  int shell_calls = 0;
  ctx->empty_recycle_bin = [&](const std::string&) -> Result<void> {
    ++shell_calls;
    return ok();
  };
  auto s = enhanced_delete_paths(*ctx, {utf8(other / L"$RCCC.txt"), utf8(other)});
  EXPECT_EQ(shell_calls, 0);
  ASSERT_EQ(s.file_results.size(), 2u);
  for (const auto& r : s.file_results) {
    ASSERT_TRUE(r.failure_reason) << r.path;
    EXPECT_EQ(r.failure_reason->kind, Kind::SystemProtected) << r.path;
  }
  EXPECT_EQ(testing::read_bytes(other / L"$RCCC.txt"), "theirs");
  platform::remove_tree(other);
}

TEST_F(RecycleBin, TheRealShellLeavesTheseItemsAndSaysSo) {
  // Wine's shell keeps its bin elsewhere, so our items survive the real call.
  auto ctx = new_enhanced_delete_context(no_services);
  auto s = enhanced_delete_paths(*ctx, {utf8(bin_ / L"$RAAA.txt"), utf8(bin_ / L"$RBBB.txt")});
  ASSERT_EQ(s.file_results.size(), 2u);
  for (const auto& r : s.file_results) EXPECT_FALSE(r.success) << Json(r).dump();
  EXPECT_TRUE(on_disk(bin_ / L"$RAAA.txt"));
}

}  // namespace
}  // namespace marsolin::cleaner
