// The large-file scan: record paths, labels and risks, the table engine over
// built volumes, the walk over a folder tree, the chooser and the commands.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <future>
#include <random>
#include <set>
#include <tuple>

#include "core/string_bounds.h"
#include "ipc/app_handle.h"
#include "commands/recording_app.h"
#include "commands/scan.h"
#include "ipc/dispatcher.h"
#include "scanner/big_files/big_files.h"
#include "scanner/big_files/mft_bigfiles.h"
#include "volume_index/mft_reader.h"
#include "volume_index/record_paths.h"
#include "scanner/big_files/big_files_labels.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "synthetic_ntfs.h"
#include "test_drive.h"

namespace marsolin::testing::ntfs {
namespace {

namespace mft = scanner::mft;
namespace bf = scanner::big_files;

mft::MftRecord rec(std::uint64_t n, std::uint64_t parent, std::string name, bool dir = false) {
  mft::MftRecord r;
  r.record_number = n;
  r.parent_record = parent;
  r.file_name = std::move(name);
  r.is_directory = dir;
  return r;
}

// ---- record paths ------------------------------------------------------------

TEST(RecordPaths, BuildsWantedPathsAndTheFoldersAboveThem) {
  const std::vector<mft::MftRecord> records = {
      rec(30, 5, "Users", true), rec(31, 30, "Public", true),
      rec(32, 31, "notes.txt"),  rec(33, 5, "notes.txt"),
      rec(34, 11, "quota"),                              // under $Extend, which is never a record
      rec(35, 36, "a"),          rec(36, 35, "b"),       // a loop
      rec(37, 99, "orphan"),                             // parent dropped (a reparse point, say)
      rec(38, 5, "old"),         rec(38, 5, "renamed"),  // a later record replaces an earlier one
  };
  auto paths = mft::rebuild_record_paths(records, 'C', {32, 33, 34, 35, 37, 38, 5, 1234});
  EXPECT_EQ(paths.at(5), "C:\\");
  EXPECT_EQ(paths.at(32), "C:\\Users\\Public\\notes.txt");
  EXPECT_EQ(paths.at(30), "C:\\Users");
  EXPECT_EQ(paths.at(31), "C:\\Users\\Public");
  EXPECT_EQ(paths.at(33), "C:\\notes.txt");
  EXPECT_EQ(paths.at(38), "C:\\renamed");
  for (std::uint64_t absent : {34, 35, 36, 37, 1234}) EXPECT_FALSE(paths.count(absent)) << absent;
  EXPECT_EQ(paths.size(), 6u);

  auto empty = mft::rebuild_record_paths(records, 'C', {});
  EXPECT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty.at(5), "C:\\");
}

TEST(RecordPaths, ADeepChainDoesNotExhaustTheStack) {
  std::vector<mft::MftRecord> records;
  // Every folder's path is kept, so the memory grows with the square of the depth.
  for (std::uint64_t n = 100; n < 8'100; ++n) records.push_back(rec(n, n == 100 ? 5 : n - 1, "d", true));
  auto paths = mft::rebuild_record_paths(records, 'D', {8'099});
  ASSERT_TRUE(paths.count(8'099));
  EXPECT_EQ(paths.at(8'099).size(), 3 + 2 * 8'000 - 1);
}

// ---- labels and risks ------------------------------------------------------

TEST(LargeFileLabels, SourceLabelAndRiskLevelFromThePath) {
  struct Case {
    const char* path;
    const char* label;
    int risk;
  };
  const Case cases[] = {
      {"C:\\Users\\a\\Downloads\\setup.exe", "程序组件", 2},
      {"C:\\Program Files\\App\\app.exe", "程序组件", 4},
      {"D:\\Tools\\temp\\tool.exe", "程序组件", 1},
      {"C:\\Windows\\Temp\\big.log", "日志文件", 1},
      {"C:\\Windows\\Logs\\cbs.log", "日志文件", 5},
      {"C:\\pagefile.sys", "程序组件", 5},
      {"C:\\hiberfil.sys", "程序组件", 5},
      {"C:\\Users\\a\\NTUSER.DAT", "其他数据", 5},
      {"D:\\backup\\system", "未知数据", 4},
      {"D:\\VM\\win.vhdx", "虚拟机磁盘", 3},
      {"D:\\ISO\\x.iso", "光盘镜像", 3},
      {"D:\\data\\archive.tar.gz", "压缩包", 3},
      {"D:\\models\\net.onnx", "其他数据", 3},
      {"D:\\models\\net.onnxe", "程序组件", 4},
      {"C:\\$Recycle.Bin\\S-1-5-21-1\\$R0ABCD.mp4", "回收站", 2},
      {"C:\\Users\\a\\AppData\\Local\\Temp\\x.tmp", "系统临时文件", 1},
      {"C:\\Users\\a\\AppData\\Local\\app-updater\\pkg.dat", "更新包", 1},
      {"C:\\Windows\\SoftwareDistribution\\Download\\x.psf", "Windows 更新缓存", 1},
      {"C:\\Windows\\Installer\\1a2b.msp", "其他数据", 5},
      {"C:\\ProgramData\\Microsoft\\Windows Defender\\x.vdm", "其他数据", 5},
      {"D:\\Steam\\steamapps\\game.pak", "Steam 游戏文件", 3},
      {"D:\\Movies\\Film.MKV", "视频文件", 2},
      {"D:\\Music\\song.flac", "音频文件", 2},
      {"D:\\Pictures\\a.JPG", "图片文件", 3},
      {"D:\\data\\log", "日志文件", 1},        // no dot: the whole name is the extension
      {"D:\\data\\trailing.", "其他数据", 3},  // empty extension, but a dot in the name
      {"D:\\ΑΡΧΕΙΟ\\DOWNLOADS\\Ä.bin", "程序组件", 2},
      {"C:\\Users\\a\\Desktop\\x.txt", "文档", 2},
      {"C:\\Windows\\System32\\drivers\\x.sys", "程序组件", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bf::classify_file_location(c.path), c.label) << c.path;
    EXPECT_EQ(bf::classify_file_risk(c.path), c.risk) << c.path;
  }
}

// ---- the table engine --------------------------------------------------------

TEST(TableEngine, CandidateLimit) {
  EXPECT_EQ(bf::candidate_limit(10), 1000u);
  EXPECT_EQ(bf::candidate_limit(50), 1000u);
  EXPECT_EQ(bf::candidate_limit(100), 2000u);
  EXPECT_EQ(bf::candidate_limit(500), 10000u);
  EXPECT_EQ(bf::candidate_limit(UINT64_MAX), UINT64_MAX);
}

struct BuiltVolume {
  std::shared_ptr<Image> image;
  bf::VolumeOpener opener() const {
    auto img = image;
    return [img](char) { return mft::open_ntfs_volume(std::make_unique<SparseDevice>(img)); };
  }
};

BuiltVolume build(const std::vector<RecordSpec>& specs, Layout layout = {}) {
  return {std::make_shared<Image>(build_image(layout, specs))};
}

// Windows (30) with System32 (31), WinSxS (32) and Installer (33); Users (34).
std::vector<RecordSpec> system_tree() {
  return {dir_record(30, 5, u"Windows"), dir_record(31, 30, u"System32"), dir_record(32, 30, u"WinSxS"),
          dir_record(33, 30, u"Installer"), dir_record(34, 5, u"Users")};
}

std::vector<std::string> stages_of(RecordingApp& app) {
  std::vector<std::string> out;
  for (auto& [event, payload] : app.events()) {
    out.push_back(event == bf::k_progress_event ? payload["stage"].get<std::string>() : event);
  }
  return out;
}

TEST(TableEngine, LargestFilesOutsideTheSystemFoldersWithLabelsAndEvents) {
  auto specs = system_tree();
  std::uint64_t n = 100;
  for (int i = 0; i < 30; ++i)
    specs.push_back(file_record(n++, 31, u"sys" + std::u16string(1, u'a' + i) + u".dll", 9'000'000 + i));
  specs.push_back(file_record(n++, 32, u"big.cab", 8'000'000));
  specs.push_back(file_record(n++, 33, u"patch.msp", 7'000'000));
  specs.push_back(file_record(n++, 34, u"video.mp4", 6'000'000));
  specs.push_back(file_record(n++, 11, u"under-extend", 5'900'000));
  for (int i = 0; i < 20; ++i)
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  specs.push_back(file_record(n++, 34, u"f" + std::u16string(1, u'a' + i) + u".txt", 1000 + i));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  specs.push_back(file_record(n++, 34, u"empty", 0));
  RecordingApp app;
  std::atomic<bool> cancel{false};
  auto got = bf::scan_mft_big_files(10, 'C', &app, cancel, build(specs).opener());
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 10u);
  EXPECT_EQ((*got)[0].path, "C:\\Windows\\Installer\\patch.msp");
  EXPECT_EQ((*got)[0].risk_level, 5);
  EXPECT_EQ((*got)[1].path, "C:\\Users\\video.mp4");
  EXPECT_EQ((*got)[1].source_label, "视频文件");
  EXPECT_EQ((*got)[1].risk_level, 2);
  EXPECT_EQ((*got)[1].size, 6'000'000u);
  EXPECT_EQ((*got)[2].path, "C:\\Users\\ft.txt");
  EXPECT_EQ((*got)[1].modified, static_cast<std::int64_t>(1'704'067'200 + 132));
  for (std::size_t i = 1; i < got->size(); ++i) EXPECT_GE((*got)[i - 1].size, (*got)[i].size);

  EXPECT_EQ(stages_of(app), (std::vector<std::string>{"mft", "topn", "paths", "summary"}));
  auto events = app.events();
  EXPECT_EQ(events[0].second["message"], "$MFT 读取完成：60 条有效记录");
  EXPECT_EQ(events[0].second["current_path"], events[0].second["message"]);
  EXPECT_EQ(events[0].second["backend"], "mft");
  EXPECT_EQ(events[1].second["detail"], "有效记录 60 条 → 候选 54 个");
  EXPECT_EQ(events[3].second["scanned_count"], 10);
  EXPECT_EQ(events[3].second["detail"].get<std::string>().rfind("总耗时 ", 0), 0u);
}

TEST(TableEngine, EqualSizesKeepTheHigherRecordNumbers) {
  std::vector<RecordSpec> specs = {dir_record(30, 5, u"d")};
  for (std::uint64_t n = 100; n < 112; ++n)
    specs.push_back(file_record(n, 30, u"same" + std::u16string(1, u'a' + (n - 100)), 4096));
  std::atomic<bool> cancel{false};
  auto got = bf::scan_mft_big_files(10, 'C', nullptr, cancel, build(specs).opener());
  ASSERT_TRUE(got);
  std::set<std::string> paths;
  for (auto& e : *got) paths.insert(e.path);
  EXPECT_EQ(paths.size(), 10u);
  EXPECT_FALSE(paths.count("C:\\d\\samea"));
  EXPECT_FALSE(paths.count("C:\\d\\sameb"));
}

TEST(TableEngine, AnswerIsNotShortWhenTheSystemFoldersHoldTheLargestCandidates) {
  auto specs = system_tree();
  std::uint64_t n = 100;
  for (int i = 0; i < 1200; ++i)
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  specs.push_back(file_record(n++, i % 2 ? 31 : 32, u"s" + std::u16string(1, u'a' + i % 26), 50'000'000 + i));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  for (int i = 0; i < 15; ++i) specs.push_back(file_record(n++, 34, u"user" + std::u16string(1, u'a' + i), 1'000 + i));
  RecordingApp app;
  std::atomic<bool> cancel{false};
  auto got = bf::scan_mft_big_files(10, 'C', &app, cancel, build(specs).opener());
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 10u);
  EXPECT_EQ(got->front().path, "C:\\Users\\usero");
  EXPECT_EQ(got->back().path, "C:\\Users\\userf");
  EXPECT_EQ(stages_of(app), (std::vector<std::string>{"mft", "topn", "paths", "summary"}));

  // Only system files: empty, and the caller walks.
  std::vector<RecordSpec> only_system = system_tree();
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  for (int i = 0; i < 5; ++i) only_system.push_back(file_record(200 + i, 31, u"k" + std::u16string(1, u'a' + i), 100));
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  got = bf::scan_mft_big_files(10, 'C', nullptr, cancel, build(only_system).opener());
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST(TableEngine, EmptyTableAndCancel) {
  RecordingApp app;
  std::atomic<bool> cancel{false};
  std::vector<RecordSpec> none = {file_record(30, 5, u"unused", 10)};
  none[0].in_use = false;
  auto got = bf::scan_mft_big_files(10, 'C', &app, cancel, build(none).opener());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "MFT 空");
  EXPECT_EQ(stages_of(app), (std::vector<std::string>{"mft"}));

  // Set before a read too short to poll: the candidate selection stops it.
  cancel = true;
  got = bf::scan_mft_big_files(10, 'C', nullptr, cancel, build({file_record(30, 5, u"a", 10)}).opener());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "扫描已取消");

  // A large table: the reader's step sends its notice, then stops.
  Layout layout;
  layout.slots = 150'000;
  RecordingApp app2;
  got = bf::scan_mft_big_files(10, 'C', &app2, cancel, build({file_record(30, 5, u"a", 10)}, layout).opener());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "扫描已取消");
  auto events = app2.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["message"], "正在读取 NTFS 主文件表");
  EXPECT_EQ(events[0].second["scanned_count"], 100'000);
}

// The engine as it was before it streamed: every record held, candidates
// widened until the system folders leave enough; the streaming engine must
// answer the same files.
std::vector<std::tuple<std::uint64_t, std::string, std::int64_t>> listed_largest(
    const std::vector<mft::MftRecord>& records, std::size_t top_n) {
  auto system = [](std::string p) {
    for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* f : {"\\windows\\system32\\", "\\windows\\syswow64\\", "\\windows\\winsxs\\",
                          "\\windows\\assembly\\", "\\windows\\microsoft.net\\"}) {
      if (p.find(f) != std::string::npos) return true;
    }
    return false;
  };
  std::vector<const mft::MftRecord*> sized;
  for (const auto& r : records) {
    if (!r.is_directory && r.data_size != 0) sized.push_back(&r);
  }
  std::sort(sized.begin(), sized.end(), [](const mft::MftRecord* a, const mft::MftRecord* b) {
    return std::tie(a->data_size, a->record_number, a->modified_secs) >
           std::tie(b->data_size, b->record_number, b->modified_secs);
  });
  mft::RecordPaths paths(records, 'C');
  std::vector<std::tuple<std::uint64_t, std::string, std::int64_t>> out;
  for (std::uint64_t limit = bf::candidate_limit(top_n);; limit *= 4) {
    out.clear();
    for (std::size_t i = 0; i < std::min<std::uint64_t>(limit, sized.size()) && out.size() < top_n; ++i) {
      if (!paths.resolve(sized[i]->record_number)) continue;
      const std::string& p = *paths.path_of(sized[i]->record_number);
      if (!system(p)) out.emplace_back(sized[i]->data_size, p, static_cast<std::int64_t>(sized[i]->modified_secs));
    }
    if (out.size() >= top_n || limit >= sized.size()) break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TableEngine, StreamingAnswersWhatTheWholeListAnswered) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    auto specs = system_tree();
    std::vector<std::uint64_t> folders = {5, 30, 31, 32, 33, 34};
    std::uint64_t n = 100;
    for (int i = 0; i < 40; ++i) {
      // GCC 12 reports a false bound in the inlined copy of a short string here.
      MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
      specs.push_back(dir_record(n, folders[rng() % folders.size()], u"d" + std::u16string(1, u'a' + i % 26)));
      MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
      folders.push_back(n++);
    }
    // Seed 1 and 2 fill the system folders with the largest files (the
    // exact second pass), 3 and 4 spread sizes with many equal ones.
    bool system_heavy = seed <= 2;
    for (int i = 0; i < 1500; ++i) {
      std::uint64_t parent = system_heavy && i < 1200 ? (i % 2 ? 31 : 32) : folders[rng() % folders.size()];
      std::uint64_t size = system_heavy && i < 1200 ? 90'000'000 + rng() % 1000 : (rng() % 50) * 1000;
      // GCC 12 reports a false bound in the inlined copy of a short string here.
      MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
      auto f = file_record(n++, parent, u"f" + std::u16string(1, u'a' + i % 26) + std::u16string(1, u'a' + i / 26 % 26),
                           size);
      MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
      if (i % 97 == 0) {  // the size lies in an extension record: the base comes last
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
    auto volume = build(specs);
    auto opened = volume.opener()('C');
    ASSERT_TRUE(opened);
    auto listed = mft::read_mft_records(*opened);
    ASSERT_TRUE(listed);
    for (std::size_t top_n : {10, 100, 500}) {
      std::atomic<bool> cancel{false};
      RecordingApp app;
      auto got = bf::scan_mft_big_files(top_n, 'C', &app, cancel, volume.opener());
      ASSERT_TRUE(got) << got.error();
      std::vector<std::tuple<std::uint64_t, std::string, std::int64_t>> streamed;
      for (auto& e : *got) streamed.emplace_back(e.size, e.path, e.modified);
      std::sort(streamed.begin(), streamed.end());
      EXPECT_EQ(streamed, listed_largest(listed->mft_records, top_n)) << "seed " << seed << " top " << top_n;
      EXPECT_EQ(stages_of(app), (std::vector<std::string>{"mft", "topn", "paths", "summary"}));
    }
  }
}

// ---- the chooser ---------------------------------------------------------------

class FakeEngine final : public bf::LargeFileEngine {
 public:
  FakeEngine(bf::LargeFileEngineKind kind, Result<bf::LargeFileOutcome> answer)
      : kind_(kind), answer_(std::move(answer)) {}
  bf::LargeFileEngineKind kind() const override { return kind_; }
  Result<bf::LargeFileOutcome> find_largest(const bf::LargeFileRequest&) override {
    ++calls;
    return answer_;
  }
  int calls = 0;

 private:
  bf::LargeFileEngineKind kind_;
  Result<bf::LargeFileOutcome> answer_;
};

bf::LargeFileOutcome outcome(std::vector<std::string> paths, bool cancelled = false) {
  bf::LargeFileOutcome o;
  for (auto& p : paths) o.entries.push_back({p, 1, 0, 3, "其他数据"});
  o.cancelled = cancelled;
  return o;
}

TEST(EngineChoice, TableFirstWalkOnFailureOrEmptyAndCancelReported) {
  struct Case {
    const char* what;
    bool elevated;
    bool ntfs;
    Result<bf::LargeFileOutcome> table;
    Result<bf::LargeFileOutcome> walk;
    std::vector<std::string> stages;
    std::string answer;    // first path, or "" for none
    std::string fallback;  // message of the fallback event
  };
  std::vector<Case> cases;
  cases.push_back({"table answers", true, true, outcome({"T"}), outcome({"W"}), {"detect", "init"}, "T", ""});
  cases.push_back({"not elevated", false, true, outcome({"T"}), outcome({"W"}), {"detect"}, "W", ""});
  cases.push_back({"not NTFS", true, false, outcome({"T"}), outcome({"W"}), {"detect"}, "W", ""});
  cases.push_back({"table fails",
                   true,
                   true,
                   Result<bf::LargeFileOutcome>(err("打开 NTFS 卷失败: x")),
                   outcome({"W"}),
                   {"detect", "init", "fallback"},
                   "W",
                   "MFT 失败: 打开 NTFS 卷失败: x，降级到常规扫描"});
  cases.push_back({"table empty",
                   true,
                   true,
                   outcome({}),
                   outcome({"W"}),
                   {"detect", "init", "fallback"},
                   "W",
                   "MFT 返回空结果，降级到常规扫描"});
  cases.push_back({"table cancelled",
                   true,
                   true,
                   Result<bf::LargeFileOutcome>(err("扫描已取消")),
                   outcome({"W"}),
                   {"detect", "init", bf::k_cancelled_event},
                   "",
                   ""});
  cases.push_back({"walk cancelled",
                   false,
                   true,
                   outcome({"T"}),
                   outcome({"W"}, true),
                   {"detect", bf::k_cancelled_event},
                   "W",
                   ""});
  for (auto& c : cases) {
    FakeEngine table(bf::LargeFileEngineKind::Mft, c.table), walk(bf::LargeFileEngineKind::Walk, c.walk);
    mft::FixedVolumeFacts facts(c.elevated, c.ntfs ? "NTFS" : "exFAT");
    bf::LargeFileEngineSetup setup{&table, &walk, &facts};
    RecordingApp app;
    auto got = bf::scan_big_files(10, 'C', &app, setup);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->empty() ? "" : got->front().path, c.answer) << c.what;
    EXPECT_EQ(stages_of(app), c.stages) << c.what;
    auto events = app.events();
    EXPECT_EQ(events[0].second["current_path"], std::string("管理员:") + (c.elevated ? "是" : "否") +
                                                    ", NTFS:" + (c.ntfs ? "是" : "否") +
                                                    ", 引擎:" + (c.elevated && c.ntfs ? "MFT" : "常规"))
        << c.what;
    EXPECT_EQ(events[0].second["backend"], c.elevated && c.ntfs ? "mft" : "walkdir") << c.what;
    if (!c.fallback.empty()) {
      EXPECT_EQ(events[2].second["message"], c.fallback) << c.what;
      EXPECT_EQ(events[2].second["current_path"], c.fallback + "...") << c.what;
      EXPECT_EQ(events[2].second["backend"], "walkdir") << c.what;
    }
  }
}

// ---- the walk -------------------------------------------------------------------

void sized(const std::filesystem::path& path, std::uint64_t size) {
  ASSERT_TRUE(test_support::make_sized_file(path, size)) << path.string();
}

TEST(WalkEngine, KeepsTheLargestPrunesSystemFoldersAndFollowsNoLink) {
  FixtureDir dir("bigwalk");
  const auto& root = dir.path();
  sized(root / L"a" / L"one.bin", 5000);
  sized(root / L"a" / L"b" / L"two.mp4", 4000);
  sized(root / L"three.txt", 3000);
  for (const wchar_t* name : {L"e1", L"e2", L"e3", L"e4", L"e5"}) sized(root / L"eq" / name, 100);
  sized(root / L"System Volume Information" / L"x.bin", 900'000);
  sized(root / L"$Recycle.Bin" / L"S-1" / L"$R1.bin", 900'000);
  sized(root / L"Windows" / L"WinSxS" / L"x.dll", 900'000);
  sized(root / L"Other" / L"WinSxS" / L"kept.dll", 10);
  sized(root / L"small" / L"empty.dat", 0);
  FixtureDir outside("bigwalk-target");
  sized(outside.path() / L"behind-link.bin", 800'000);
  make_dir_link(outside.path(), root / L"link-inside");

  std::atomic<bool> cancel{false};
  RecordingApp app;
  auto got = bf::walk_largest_files(root.string(), 'Q', 5, &app, cancel);
  EXPECT_FALSE(got.cancelled);
  std::vector<std::string> names;
  for (auto& e : got.entries) names.push_back(std::filesystem::path(e.path).filename().string());
  // Five files of 100 bytes compete for the last two places: the greatest paths stay.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"one.bin", "two.mp4", "three.txt"}));
  EXPECT_EQ(std::set<std::string>(names.begin() + 3, names.end()), (std::set<std::string>{"e4", "e5"}));
  EXPECT_EQ(got.entries[1].source_label, "视频文件");
  EXPECT_EQ(got.entries[1].risk_level, 2);
  EXPECT_GT(got.entries[0].modified, 1'600'000'000);
  for (auto& [event, payload] : app.events()) {
    EXPECT_EQ(payload["stage"], "walkdir");
    EXPECT_EQ(payload["message"], "正在遍历 Q 盘文件");
  }

  // More room than files: every examined file, empty ones and the kept WinSxS elsewhere included.
  got = bf::walk_largest_files(root.string(), 'Q', 500, nullptr, cancel);
  EXPECT_EQ(got.entries.size(), 10u);
  EXPECT_EQ(got.entries.back().size, 0u);

  // A root that is a link is not entered.
  got = bf::walk_largest_files((root / L"link-inside").string(), 'Q', 500, nullptr, cancel);
  EXPECT_TRUE(got.entries.empty());

  cancel = true;
  got = bf::walk_largest_files(root.string(), 'Q', 500, nullptr, cancel);
  EXPECT_TRUE(got.cancelled);
  EXPECT_TRUE(got.entries.empty());
}

// ---- the commands ---------------------------------------------------------------

TEST(LargeFileCommands, TopNAndDriveLetterArguments) {
  struct TopCase {
    std::optional<std::uint64_t> given;
    std::size_t want;
  };
  for (const TopCase& c :
       {TopCase{std::nullopt, 100}, {0, 10}, {5, 10}, {10, 10}, {100, 100}, {500, 500}, {501, 500}, {100000, 500}}) {
    EXPECT_EQ(commands::clamp_large_file_top_n(c.given), c.want);
  }
  ::SetEnvironmentVariableW(L"SystemDrive", L"E:");
  struct LetterCase {
    std::optional<std::string> given;
    char want;
  };
  for (const LetterCase& c : {LetterCase{"d", 'D'},
                              {"D", 'D'},
                              {"d:", 'D'},
                              {"  D:\\", 'D'},
                              {"1 - d", 'D'},
                              {"", 'E'},
                              {"12:\\", 'E'},
                              {std::nullopt, 'E'}}) {
    EXPECT_EQ(commands::large_file_drive_letter(c.given), c.want) << c.given.value_or("<absent>");
  }
  ::SetEnvironmentVariableW(L"SystemDrive", nullptr);
  EXPECT_EQ(commands::large_file_drive_letter(std::nullopt), 'C');
  ::SetEnvironmentVariableW(L"SystemDrive", L"C:");
}

ipc::Reply call(const std::string& name, Json args, std::shared_ptr<ipc::AppHandle> app) {
  auto promise = std::make_shared<std::promise<ipc::Reply>>();
  auto future = promise->get_future();
  ipc::Invocation inv{name, std::move(args), std::move(app),
                      [promise](ipc::Reply r) { promise->set_value(std::move(r)); }};
  EXPECT_TRUE(ipc::dispatch(ipc::command_table(), std::move(inv)));
  return future.get();
}

TEST(LargeFileCommands, MissingDriveAndCancelThroughTheDispatcher) {
  auto app = std::make_shared<RecordingApp>();
  auto r = call("scan_large_files", {{"driveLetter", "n"}}, app);  // N: is never mapped while this runs
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value, "磁盘不存在或不可访问: N:\\");
  EXPECT_TRUE(app->events().empty());

  r = call("cancel_large_file_scan", Json::object(), app);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  EXPECT_TRUE(bf::large_file_cancel_flag().load());

  // A cancel sent while no scan runs does not stop the next scan. The scan
  // walks a drive of its own: a walk of C: would list every other test's
  // folders, and under Wine a folder being listed cannot be removed.
  FixtureDir dir("bigcmd");
  sized(dir / L"x.bin", 10);
  {
    MappedDrive drive(dir.path());
    ASSERT_TRUE(drive.ok());
    r = call("scan_large_files", {{"topN", 10}, {"driveLetter", std::string(1, drive.letter())}}, app);
    EXPECT_FALSE(bf::large_file_cancel_flag().load());
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_TRUE(r.value.is_array());
    for (auto& [event, payload] : app->events()) EXPECT_NE(event, bf::k_cancelled_event);
  }

  r = call("scan_large_files", {{"topN", "ten"}}, app);
  EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace marsolin::testing::ntfs
