// The table engine of the deep scan over records of the test's own: what it
// keeps, its stages and notices, and a cancel seen at the reader's
// 100,000-slot step.
#include <gtest/gtest.h>

#include "ipc/app_handle.h"
#include "scanner/junk/deep_junk_drive.h"
#include "scanner/junk/deep_junk_progress.h"

#include <mutex>
#include <random>

#include "listed_deep_junk.h"
#include "synthetic_ntfs.h"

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
  return [records](char, const mft::ProgressStep& step, const mft::RecordVisitor& visit) -> Result<mft::MftReadStats> {
    if (step && step(100'000)) return err("扫描已取消");
    mft::MftReadStats out;
    for (auto r : records) visit(r);
    out.record_count = records.size();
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
  return {rec(5, 5, ".", true),
          rec(100, 5, "Windows", true),
          rec(101, 100, "Temp", true),
          rec(200, 101, "a.tmp", false, 10),
          rec(201, 101, "A.TMP", false, 99),
          rec(202, 100, "notepad.exe", false, 5),
          rec(203, 101, "b.tmp", false, 10),
          rec(204, 999, "orphan.tmp", false, 1)};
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

// ---- the streaming pass against the whole list ------------------------------

using testing::ntfs::dir_record;
using testing::ntfs::file_record;
using testing::ntfs::Layout;
using testing::ntfs::RecordSpec;

// A system drive's junk places and their neighbours, with what makes a
// stream hard: folders numbered above their files, bases completed from
// extension records (files and a folder, arriving last), names that differ
// only in case, orphans and a parent loop.
std::vector<RecordSpec> junk_volume(unsigned seed) {
  std::mt19937 rng(seed);
  struct Folder {
    std::uint64_t number, parent;
    const char16_t* name;
  };
  const std::vector<Folder> fixed = {
      {30, 5, u"Windows"},   {31, 30, u"Temp"},       {32, 30, u"Logs"},         {33, 5, u"Users"},
      {34, 33, u"u"},        {35, 34, u"AppData"},    {36, 35, u"Local"},        {2900, 36, u"Temp"},
      {38, 36, u"Google"},   {39, 38, u"Chrome"},     {40, 39, u"User Data"},    {41, 40, u"Default"},
      {2950, 41, u"Cache"},  {43, 5, u"Data"},        {44, 5, u"Program Files"}, {45, 44, u"app"},
      {46, 45, u"Cache"},    {2990, 36, u"foo"},      {48, 2990, u"cache"},      {49, 30, u"System32"},
      {50, 30, u"Prefetch"}, {51, 32, u"CBS"},        {52, 36, u"Microsoft"},    {53, 52, u"Windows"},
      {54, 53, u"Explorer"}, {55, 5, u"Windows.old"}, {56, 55, u"stuff"}};
  std::vector<RecordSpec> specs;
  std::vector<std::uint64_t> folders;
  for (const auto& f : fixed) {
    specs.push_back(dir_record(f.number, f.parent, f.name));
    folders.push_back(f.number);
  }
  // A folder whose name lies with its base but which is held for an extension.
  specs[1].attribute_list = true;
  RecordSpec folder_ext;
  folder_ext.number = 3100;
  folder_ext.base_record = 31;
  folder_ext.names = {{u"TEMP~1", 30, 2}};
  specs.push_back(folder_ext);
  specs.push_back(dir_record(60, 61, u"loop a"));
  specs.push_back(dir_record(61, 60, u"loop b"));
  folders.push_back(60);
  for (std::uint64_t n = 3000; n < 3030; ++n) {  // sub-folders, some below junk places
    specs.push_back(dir_record(n, folders[rng() % folders.size()], u"s" + std::u16string(1, u'a' + n % 26)));
    folders.push_back(n);
  }
  folders.push_back(9999);  // never a record
  const std::vector<std::u16string> names = {
      u"a.tmp",        u"A.TMP",    u"x.log",    u"x.etl",    u"thumbcache_96.db",
      u"iconcache.db", u"keep.txt", u"data.bin", u"setup.pf", u"b.TMP"};
  std::uint64_t n = 100;
  for (int i = 0; i < 1200; ++i) {
    std::uint64_t number = n++;
    auto f = file_record(number, folders[rng() % folders.size()], names[rng() % names.size()], rng() % 5000);
    if (i % 50 == 0) f.names[0].text = names[0];  // more case pairs in one folder
    if (i % 89 == 0) {                            // the size lies in an extension record: the base comes last
      auto size = f.streams[0].size;
      f.attribute_list = true;
      f.streams.clear();
      RecordSpec ext;
      ext.number = 5000 + i;
      ext.base_record = f.number;
      ext.streams = {{u"", size, false, 0}};
      specs.push_back(ext);
    }
    specs.push_back(f);
  }
  return specs;
}

struct Built {
  std::shared_ptr<testing::ntfs::Image> image;
  Result<mft::NtfsVolume> open() const {
    return mft::open_ntfs_volume(std::make_unique<testing::ntfs::SparseDevice>(image));
  }
};

std::vector<std::tuple<std::string, std::string, std::uint64_t, std::int64_t, int>> rows(
    const std::vector<MatchedFile>& files) {
  std::vector<std::tuple<std::string, std::string, std::uint64_t, std::int64_t, int>> out;
  for (const auto& f : files) out.emplace_back(f.file.path, f.file.name, f.file.size, f.file.modified_time, f.code);
  return out;
}

TEST(DeepJunkTable, StreamingAnswersWhatTheWholeListAnswered) {
  deep_scan_cancelled().store(false);
  deep_scan_max_depth().store(16);
  Layout fragmented;
  fragmented.extents = {{40, 600}, {1400, 700}, {700, 650}};  // 4 records per cluster
  Layout big_sectors;
  big_sectors.bytes_per_sector = 4096;
  big_sectors.sectors_per_cluster = 1;
  big_sectors.clusters_per_record = 1;
  Layout listed_runs = fragmented;
  listed_runs.runs_in_record0 = 1;
  listed_runs.list_cluster = 2200;
  listed_runs.total_clusters = 2300;
  for (unsigned seed : {1u, 2u, 3u}) {
    for (const Layout& layout : {Layout{}, fragmented, big_sectors, listed_runs}) {
      Built volume{std::make_shared<testing::ntfs::Image>(testing::ntfs::build_image(layout, junk_volume(seed)))};
      auto opened = volume.open();
      ASSERT_TRUE(opened) << opened.error();
      auto listed = mft::read_mft_records(*opened);
      ASSERT_TRUE(listed) << listed.error();
      auto want = testing::junk::listed_deep_junk(listed->mft_records, 'W');
      ASSERT_GT(want.size(), 50u);  // enough matches for the comparison to mean something

      Notices notices;
      MftSource source = [&](char, const mft::ProgressStep& step, const mft::RecordVisitor& visit) {
        auto v = volume.open();
        if (!v) return Result<mft::MftReadStats>(std::move(v).take_error());
        return mft::read_mft_records(*v, step, visit);
      };
      auto scan = scan_drive_deep_junk_mft({'W', &notices, std::chrono::steady_clock::now(), "", std::nullopt}, source);
      ASSERT_TRUE(scan) << scan.error();
      EXPECT_EQ(rows(scan->files), rows(want)) << "seed " << seed;
      EXPECT_EQ(scan->record.matched_file_count, want.size());
      ASSERT_EQ(notices.payloads.size(), 5u);
      EXPECT_EQ(notices.payloads[1]["processed"], listed->mft_records.size());
      EXPECT_EQ(notices.payloads[2]["matched_count"], want.size());
    }
  }
}

}  // namespace
}  // namespace marsolin::scanner::junk
