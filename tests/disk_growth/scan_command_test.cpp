// scan_disk_growth and cancel_disk_growth_scan through the dispatcher, over
// volumes built in memory: the answer and its snapshot, the events in stage
// order, a second scan's growth, drives that are not fixed, and cancels.
#include <gtest/gtest.h>

#include "commands/recording_app.h"
#include "disk_growth/mft_scan.h"
#include "disk_growth/snapshot.h"
#include "ipc/call.h"
#include "support/fake_volumes.h"
#include "support/scratch.h"
#include "synthetic_ntfs.h"

namespace marsolin::disk_growth {
namespace {

namespace fs = std::filesystem;
namespace ntfs = testing::ntfs;
using ipc::testing::call;
using ipc::testing::error_of;

class ScanCommand : public ::testing::Test {
 protected:
  ScanCommand() : scratch_(L"dg-command") {
    volumes_.drives['G'] = {};
    volumes_.drives['E'] = {DRIVE_CDROM};
    records_ = {ntfs::dir_record(30, 5, u"Users"),        ntfs::dir_record(31, 30, u"Ann"),
                ntfs::dir_record(32, 5, u"Data"),         ntfs::file_record(40, 31, u"a.bin", 5000),
                ntfs::file_record(41, 32, u"b.bin", 300), ntfs::file_record(42, 5, u"empty.txt", 0)};
  }

  std::shared_ptr<testing::RecordingApp> app() {
    ipc::Services services;
    services.cleaner.data_dir = [this]() -> Result<fs::path> { return scratch_.path(); };
    services.disk_growth.scan.volumes = &volumes_;
    auto image = std::make_shared<ntfs::Image>(ntfs::build_image(ntfs::Layout{}, records_));
    services.disk_growth.scan.open_volume = [image](char letter) -> Result<mft::NtfsVolume> {
      if (letter != 'G') return err("打开 NTFS 卷失败: 系统找不到指定的文件。 (os error 2)");
      return mft::open_ntfs_volume(std::make_unique<ntfs::SparseDevice>(image));
    };
    services.disk_growth.scan.at_stage = [this](std::string_view stage) {
      if (stage == hold_at_) {
        call(ipc::command_table(), "cancel_disk_growth_scan");
      }
    };
    return std::make_shared<testing::RecordingApp>(std::move(services));
  }

  std::size_t snapshots() { return list_snapshots(*snapshot_dir(scratch_.path(), "G"))->size(); }

  test_support::ScratchFolder scratch_;
  test_support::FakeVolumes volumes_;
  std::vector<ntfs::RecordSpec> records_;
  std::string hold_at_;
};

TEST_F(ScanCommand, FirstScanThenGrowth) {
  auto first_app = app();
  auto first = call(ipc::command_table(), "scan_disk_growth", {{"driveLetter", "g:"}}, first_app);
  ASSERT_TRUE(first.reply && first.reply->ok) << error_of(first);
  const Json& r = first.reply->value;
  EXPECT_EQ(r["drive_letter"], "G:");
  EXPECT_EQ(r["root_path"], "G:\\");
  EXPECT_EQ(r["total_size"], 5300);
  EXPECT_EQ(r["total_files_scanned"], 2);
  EXPECT_TRUE(r["previous_scan_time"].is_null());
  EXPECT_EQ(r["backend"], "mft");
  std::vector<std::string> keys;
  for (auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"drive_letter", "total_size", "total_files_scanned", "scan_duration_ms",
                                            "root_path", "previous_scan_time", "current_scan_time", "backend",
                                            "phase_durations", "mft_size_count", "metadata_fallback_count",
                                            "mft_fragments", "mft_io_ms", "mft_parse_ms", "analyze", "growth"}));
  std::vector<std::string> phases;
  for (auto& p : r["phase_durations"]) phases.push_back(p["stage"]);
  EXPECT_EQ(phases, (std::vector<std::string>{"mft", "path", "metadata", "aggregate"}));
  EXPECT_EQ(r["growth"]["time_span"], "暂无历史快照");
  ASSERT_EQ(r["analyze"]["entries"].size(), 4u);  // g:/, users, users/ann, data
  EXPECT_EQ(r["analyze"]["entries"][0]["path"], "g:/");
  EXPECT_EQ(r["analyze"]["changed_size"], 0);

  std::vector<std::pair<std::string, Json>> steps;
  for (auto& [name, payload] : first_app->events()) {
    EXPECT_EQ(name, "disk-growth:progress");
    steps.push_back({payload["stage"], payload});
  }
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].first, "mft");
  EXPECT_EQ(steps[0].second["processed"], 0);
  EXPECT_TRUE(steps[0].second["total"].is_null());
  EXPECT_EQ(steps[1].first, "path");
  EXPECT_EQ(steps[1].second["message"], "正在重建文件路径");
  EXPECT_EQ(steps[2].second, (Json{{"stage", "metadata"},
                                   {"message", "正在读取文件大小"},
                                   {"processed", 0},
                                   {"total", 3},
                                   {"elapsed_ms", steps[2].second["elapsed_ms"]}}));
  EXPECT_EQ(steps[3].second["message"], "正在整理文件大小");
  EXPECT_EQ(steps[3].second["processed"], 3);
  EXPECT_EQ(steps[4].first, "aggregate");
  EXPECT_EQ(steps[4].second["processed"], 2);
  EXPECT_EQ(snapshots(), 1u);

  records_[3] = ntfs::file_record(40, 31, u"a.bin", 5000 + (2ull << 30));  // passes down Users to Ann
  records_.push_back(ntfs::dir_record(33, 5, u"New"));
  records_.push_back(ntfs::file_record(43, 33, u"n.bin", 10));
  auto second = call(ipc::command_table(), "scan_disk_growth", {{"driveLetter", "G"}, {"maxChangeEntries", 0}}, app());
  ASSERT_TRUE(second.reply && second.reply->ok) << error_of(second);
  const Json& g = second.reply->value["growth"];
  ASSERT_EQ(g["entries"].size(), 2u);
  EXPECT_EQ(g["entries"][0]["path"], "g:/users/ann");
  EXPECT_EQ(g["entries"][0]["level"], "significant");
  EXPECT_EQ(g["entries"][1]["path"], "g:/new");
  EXPECT_EQ(g["entries"][1]["level"], "new");
  EXPECT_EQ(g["summary"], "相比上次扫描，G 盘净增加 2.00 GB。发现 1 个显著增长目录、0 个快速增长目录。");
  EXPECT_EQ(second.reply->value["previous_scan_time"], r["current_scan_time"]);
  EXPECT_EQ(second.reply->value["analyze"]["increased_size"], (2ull << 30) + 10);
  EXPECT_EQ(second.reply->value["analyze"]["entries"][0]["reason"], g["entries"][0]["explanation"]);
}

TEST_F(ScanCommand, DrivesThatCannotBeScanned) {
  struct Case {
    const char* drive;
    const char* error;
  } cases[] = {{"E", "仅支持固定磁盘扫描: E:\\"},
               {"Q:", "仅支持固定磁盘扫描: Q:\\"},  // missing
               {"1:", "无效的磁盘盘符"}};
  for (const auto& c : cases) {
    auto a = call(ipc::command_table(), "scan_disk_growth", {{"driveLetter", c.drive}}, app());
    EXPECT_EQ(error_of(a), c.error) << c.drive;
  }
  volumes_.drives['H'] = {};  // fixed, but no NTFS volume opens: the table's error is the scan's
  auto h = call(ipc::command_table(), "scan_disk_growth", {{"driveLetter", "H"}}, app());
  EXPECT_EQ(error_of(h), "打开 NTFS 卷失败: 系统找不到指定的文件。 (os error 2)");
}

TEST_F(ScanCommand, CancelBeforeTheStartIsIgnored) {
  auto cancel = call(ipc::command_table(), "cancel_disk_growth_scan");
  ASSERT_TRUE(cancel.reply && cancel.reply->ok);
  EXPECT_TRUE(cancel.reply->value.is_null());
  auto a = call(ipc::command_table(), "scan_disk_growth", {{"driveLetter", "G"}}, app());
  EXPECT_TRUE(a.reply && a.reply->ok) << error_of(a);
}

TEST_F(ScanCommand, CancelDuringTheScanSavesNothing) {
  ASSERT_TRUE(call(ipc::command_table(), "scan_disk_growth", {{"driveLetter", "G"}}, app()).reply->ok);
  for (const char* stage : {"mft", "path", "metadata", "aggregate"}) {
    hold_at_ = stage;
    auto a = call(ipc::command_table(), "scan_disk_growth", {{"driveLetter", "G"}}, app());
    EXPECT_EQ(error_of(a), "扫描已取消") << stage;
    EXPECT_EQ(snapshots(), 1u) << stage;
  }
}

}  // namespace
}  // namespace marsolin::disk_growth
