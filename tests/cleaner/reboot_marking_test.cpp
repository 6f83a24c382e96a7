// Run by reboot_marking.sh, not by the ordinary test run: marks files held
// open by another process for deletion at the next start; the script then
// ends every Wine process, starts Wine again and checks the files are gone.
#include <gtest/gtest.h>

#include <windows.h>

#include "child_process.h"
#include "cleaner/enhanced_delete.h"
#include "cleaner/permanent_delete.h"
#include "platform/command_line.h"
#include "scratch.h"

namespace marsolin::cleaner {
namespace {

using testing::on_disk;

TEST(RebootMarking, DISABLED_MarkHeldFiles) {
  const std::filesystem::path root = L"C:\\marsolin-test\\reboot";
  auto temp_file = root / L"Temp" / L"locked.tmp";
  auto leftover = root / L"Leftover";
  auto leftover_file = leftover / L"data.bin";
  ASSERT_TRUE(testing::write_bytes(temp_file, "held"));
  ASSERT_TRUE(testing::write_bytes(leftover_file, "held too"));
  testing::ChildProcess h1(L"hold " + platform::quote_argument(temp_file.native()));
  testing::ChildProcess h2(L"hold " + platform::quote_argument(leftover_file.native()));
  ASSERT_TRUE(h1.started());
  ASSERT_TRUE(h2.started());
  ASSERT_TRUE(testing::wait_until(
      [&] { return on_disk(temp_file.native() + L".held") && on_disk(leftover_file.native() + L".held"); }));
  ::DeleteFileW((temp_file.native() + L".held").c_str());
  ::DeleteFileW((leftover_file.native() + L".held").c_str());

  auto ctx = new_enhanced_delete_context(testing::admin_only_folders());
  auto r = delete_path_with_fallbacks(*ctx, testing::utf8(temp_file));
  ASSERT_TRUE(r.failure_reason);
  EXPECT_EQ(r.failure_reason->kind, DeleteFailureReason::Kind::MarkedForReboot);

  auto engine = make_permanent_delete_engine(testing::admin_only_folders(), root / L"no-whitelist.json");
  auto p = permanent_delete_paths(engine, {testing::utf8(leftover)}, true);
  EXPECT_EQ(p.reboot_pending_count, 1u) << Json(p).dump();
  EXPECT_EQ(*p.details[0].failure_reason, "已标记为重启后删除");

  auto all = testing::pending_renames();
  EXPECT_NE(all.find(L"locked.tmp"), std::wstring::npos);
  EXPECT_NE(all.find(L"data.bin"), std::wstring::npos);
  EXPECT_NE(all.find(L"Leftover|"), std::wstring::npos);
}

}  // namespace
}  // namespace marsolin::cleaner
