// The table engine of the deep scan over records of the test's own: what it
// keeps, its stages and notices, and a cancel seen at the reader's
// 100,000-slot step.
#include <gtest/gtest.h>

#include "ipc/app_handle.h"
#include "scanner/junk/deep_junk_drive.h"
#include "scanner/junk/deep_junk_progress.h"

#include <mutex>

namespace marsolin::scanner::junk {
namespace {

mft::MftRecord rec(std::uint64_t number, std::uint64_t parent, std::string name, bool dir, std::uint64_t size = 0) {
  mft::MftRecord r;
  r.record_number = number;
  r.parent_record = parent;
  r.file_name = std::move(name);
  r.is_directory = dir;
  r.has_size = !dir;
  r.data_size = size;
  r.modified_secs = 1'700'000'000;
  return r;
}

// Reads like the real reader: one step at 100,000 slots, "扫描已取消" when
// the step asks to stop.
MftSource fake_source(std::vector<mft::MftRecord> records) {
  return [records](char, const mft::ProgressStep& step) -> Result<mft::MftReadOutput> {
    if (step && step(100'000)) return err("扫描已取消");
    mft::MftReadOutput out;
    out.mft_records = records;
    out.fragment_count = 2;
    out.io_ms = 3;
    out.parse_ms = 4;
    return out;
  };
}

class Notices final : public ipc::AppHandle {
 public:
  std::vector<Json> payloads;
  std::mutex lock;
  bool cancel_at_step = false;
  void emit(std::string_view, const Json& p) override {
    std::lock_guard g(lock);
    payloads.push_back(p);
    if (cancel_at_step && p["processed"] == 100000) deep_scan_cancelled().store(true);
  }
  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (auto& p : payloads) out.push_back(p["stage"]);
    return out;
  }
};

std::vector<mft::MftRecord> tree() {
  return {rec(5, 5, ".", true),         rec(100, 5, "Windows", true),        rec(101, 100, "Temp", true),
          rec(200, 101, "a.tmp", false, 10), rec(201, 101, "A.TMP", false, 99), rec(202, 100, "notepad.exe", false, 5),
          rec(203, 101, "b.tmp", false, 10), rec(204, 999, "orphan.tmp", false, 1)};
}

// Drive W: is never mapped, so the top-up walk finds nothing there.
TEST(DeepJunkTable, KeepsTheClassifiedFilesWithTheTableValues) {
  deep_scan_cancelled().store(false);
  deep_scan_max_depth().store(16);
  Notices notices;
  auto scan = scan_drive_deep_junk_mft({'W', &notices, std::chrono::steady_clock::now(), "", std::nullopt},
                                       fake_source(tree()));
  ASSERT_TRUE(scan) << scan.error();
  ASSERT_EQ(scan->files.size(), 2u);  // A.TMP is a.tmp again
  EXPECT_EQ(scan->files[0].file.path, "W:\\Windows\\Temp\\a.tmp");
  EXPECT_EQ(scan->files[0].file.size, 10u);
  EXPECT_EQ(scan->files[0].file.modified_time, 1'700'000'000);
  EXPECT_EQ(scan->files[0].code, 0);
  EXPECT_EQ(scan->files[1].file.path, "W:\\Windows\\Temp\\b.tmp");
  const auto& r = scan->record;
  EXPECT_EQ(r.backend, "mft");
  EXPECT_EQ(r.file_system, "NTFS");
  EXPECT_FALSE(r.warning);
  EXPECT_EQ(r.matched_file_count, 2u);
  EXPECT_EQ(r.matched_size, 20u);
  EXPECT_EQ(r.mft_fragments, 2u);
  std::vector<std::string> stages;
  for (auto& s : r.stage_durations) stages.push_back(s.stage);
  EXPECT_EQ(stages, (std::vector<std::string>{"mft", "path", "filter", "walkdir"}));
  EXPECT_EQ(notices.stages(), (std::vector<std::string>{"mft", "mft", "path", "filter", "walkdir", "result"}));
  EXPECT_EQ(notices.payloads[1]["message"], "正在读取 NTFS 主文件表，已检查 100000 条记录");
  EXPECT_EQ(notices.payloads[3]["message"], "规则筛选完成：2 个候选文件");
  EXPECT_EQ(notices.payloads[3]["processed"], 8);
  EXPECT_EQ(notices.payloads[5]["message"], "W: 盘候选结果整理完成");
}

TEST(DeepJunkTable, NoCandidateEndsAfterTheFilter) {
  deep_scan_cancelled().store(false);
  Notices notices;
  auto scan = scan_drive_deep_junk_mft({'W', &notices, std::chrono::steady_clock::now(), "", std::nullopt},
                                       fake_source({rec(5, 5, ".", true), rec(300, 5, "data.bin", false, 7)}));
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->files.empty());
  EXPECT_EQ(scan->record.stage_durations.size(), 3u);
  EXPECT_EQ(notices.stages(), (std::vector<std::string>{"mft", "mft", "path", "filter"}));
}

TEST(DeepJunkTable, ACancelAtTheStepEndsTheReadWithoutFallback) {
  deep_scan_cancelled().store(false);
  Notices notices;
  notices.cancel_at_step = true;
  auto scan = scan_drive_deep_junk_mft({'W', &notices, std::chrono::steady_clock::now(), "", std::nullopt},
                                       fake_source(tree()));
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error(), "扫描已取消");
  EXPECT_EQ(notices.stages(), (std::vector<std::string>{"mft", "mft"}));
  deep_scan_cancelled().store(false);
}

}  // namespace
}  // namespace marsolin::scanner::junk
