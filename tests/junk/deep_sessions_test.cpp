// Deep-scan sessions and paging, the progress notice and the cancel, the
// deep scan's merge and failures over drive engines of the test's own, and
// the services the deep-junk delete takes from the scan.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/string_bounds.h"
#include "ipc/app_handle.h"
#include "cleaner/cleaner_services.h"
#include "commands/junk_scan.h"
#include "core/tasks.h"
#include "scanner/junk/deep_junk_progress.h"
#include "scanner/junk/deep_junk_scan.h"
#include "scanner/junk/deep_junk_services.h"
#include "scanner/junk/deep_junk_sessions.h"
#include "support/fake_volumes.h"
#include "support/scratch.h"

namespace marsolin::scanner::junk {
namespace {

using namespace std::chrono_literals;

JunkFile file(std::string path, std::uint64_t size, CleanupCategory c) {
  JunkFile f;
  f.path = std::move(path);
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  f.name = "f";
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  f.size = size;
  f.category = c;
  return f;
}

// A finished scan whose "Windows临时文件" category holds `n` files.
DeepJunkScanResult scan_with(std::size_t n) {
  DeepJunkScanResult r;
  for (auto c : all_categories()) r.categories.push_back(new_category_result(c));
  for (std::size_t i = 0; i < n; ++i) {
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    r.categories[0].add(file("C:\\Windows\\Temp\\f" + std::to_string(100000 + i), 1, CleanupCategory::WindowsTemp));
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  }
  r.categories[8].add(file("C:\\Windows\\Logs\\A.log", 5, CleanupCategory::LogFiles));
  r.categories[8].add(file("C:\\Windows\\Logs\\b.log", 4, CleanupCategory::LogFiles));
  return r;
}

struct FakeClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  DeepScanSessions::Clock clock() {
    return [this] { return now; };
  }
};

std::string file_name_at(const CategoryResult& page, std::size_t i) { return page.files.at(i).path.substr(16); }

TEST(DeepScanSessions, PagesTwelveHundredFiles) {
  FakeClock clock;
  DeepScanSessions sessions(clock.clock());
  auto answer = sessions.store(scan_with(1200));
  ASSERT_TRUE(answer) << answer.error();
  const auto& first = answer->categories[0];
  EXPECT_EQ(first.files.size(), 500u);
  EXPECT_TRUE(first.has_more);
  EXPECT_EQ(first.file_count, 1200u);
  EXPECT_EQ(first.total_size, 1200u);
  EXPECT_FALSE(answer->categories[8].has_more);
  const std::string id = answer->scan_id;
  ASSERT_TRUE(id.starts_with("deep-"));

  auto second = sessions.page(id, "Windows临时文件", 500, 500);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->files.size(), 500u);
  const auto stored = new_category_result(CleanupCategory::WindowsTemp);
  for (const CategoryResult* page : {&first, static_cast<const CategoryResult*>(&*second)}) {
    EXPECT_EQ(page->category, stored.category);
    EXPECT_EQ(page->description, stored.description);
    EXPECT_EQ(page->risk_level, stored.risk_level);
    EXPECT_EQ(page->system_managed, stored.system_managed);
  }
  EXPECT_EQ(file_name_at(*second, 0), "f100500");
  EXPECT_TRUE(second->has_more);
  auto last = sessions.page(id, "Windows临时文件", 1000, 500);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->files.size(), 200u);
  EXPECT_EQ(file_name_at(*last, 199), "f101199");
  EXPECT_FALSE(last->has_more);
  for (std::uint64_t offset : {1200ull, 5000ull, ~0ull}) {
    auto beyond = sessions.page(id, "Windows临时文件", offset, 500);
    ASSERT_TRUE(beyond);
    EXPECT_TRUE(beyond->files.empty());
    EXPECT_FALSE(beyond->has_more);
    EXPECT_EQ(beyond->file_count, 1200u);
    EXPECT_EQ(beyond->total_size, 1200u);
  }
  EXPECT_EQ(sessions.page(id, "Windows临时文件", 3, 0)->files.size(), 1u);
  EXPECT_EQ(sessions.page(id, "Windows临时文件", 0, 5000)->files.size(), 1000u);
  EXPECT_EQ(sessions.page(id, "Windows临时文件", 1199, ~0ull)->files.size(), 1u);
  EXPECT_EQ(sessions.page(id, "WindowsTemp", 0, 1).error(), "未知垃圾分类: WindowsTemp");
  EXPECT_EQ(sessions.page("deep-1-999999", "Windows临时文件", 0, 1).error(), "深度扫描结果已过期，请重新扫描");
}

TEST(DeepScanSessions, IdsCountUpAndAFifthStoreEvictsTheOldest) {
  FakeClock clock;
  DeepScanSessions sessions(clock.clock());
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    auto a = sessions.store(scan_with(1));
    ASSERT_TRUE(a);
    ids.push_back(a->scan_id);
    clock.now += 1s;
  }
  auto counter = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); };
  for (int i = 1; i < 5; ++i) EXPECT_EQ(counter(ids[i]), counter(ids[i - 1]) + 1);
  EXPECT_EQ(sessions.size(), 4u);
  EXPECT_EQ(sessions.page(ids[0], "日志文件", 0, 10).error(), "深度扫描结果已过期，请重新扫描");
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(sessions.page(ids[i], "日志文件", 0, 10)) << i;
}

TEST(DeepScanSessions, ExpireAfterAnHour) {
  FakeClock clock;
  DeepScanSessions sessions(clock.clock());
  auto a = sessions.store(scan_with(1));
  auto b = sessions.store(scan_with(1));
  ASSERT_TRUE(a && b);
  clock.now += 3599s;
  EXPECT_TRUE(sessions.page(a->scan_id, "日志文件", 0, 1));
  EXPECT_TRUE(sessions.collect(a->scan_id, {"日志文件"}, {}));
  clock.now += 1s;
  EXPECT_EQ(sessions.page(a->scan_id, "日志文件", 0, 1).error(), "深度扫描结果已过期，请重新扫描");
  EXPECT_EQ(sessions.collect(a->scan_id, {"日志文件"}, {}).error(), "深度扫描结果已过期，请重新扫描");
  EXPECT_EQ(sessions.size(), 2u);  // expired ones stay until the next store
  clock.now += 1h;
  ASSERT_TRUE(sessions.store(scan_with(1)));
  EXPECT_EQ(sessions.size(), 1u);
}

TEST(DeepScanSessions, CollectsWholeCategoriesLessExclusions) {
  FakeClock clock;
  DeepScanSessions sessions(clock.clock());
  auto a = sessions.store(scan_with(700));
  ASSERT_TRUE(a);
  auto all = sessions.collect(a->scan_id, {"Windows临时文件", "日志文件", "日志文件"}, {"c:\\windows\\logs\\a.LOG"});
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 701u);  // every stored file, not only the first page
  EXPECT_EQ(all->back(), "C:\\Windows\\Logs\\b.log");
  auto lower = sessions.collect(a->scan_id, {"windows临时文件"}, {});
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->size(), 700u);
  EXPECT_TRUE(sessions.collect(a->scan_id, {}, {})->empty());
  EXPECT_EQ(sessions.collect(a->scan_id, {"日志文件", "RecycleBin"}, {}).error(),
            "深度扫描分类已变化，请重新扫描后再清理");
  EXPECT_TRUE(sessions.page(a->scan_id, "日志文件", 0, 1));  // collecting leaves the session usable
}

TEST(DeepScanSessions, ABrokenLockAnswersEveryLaterUse) {
  FakeClock clock;
  DeepScanSessions sessions(clock.clock());
  auto a = sessions.store(scan_with(1));
  ASSERT_TRUE(a);
  sessions.mark_broken();
  EXPECT_EQ(sessions.page(a->scan_id, "日志文件", 0, 1).error(), "深度扫描会话锁异常，请重试");
  EXPECT_EQ(sessions.collect(a->scan_id, {"日志文件"}, {}).error(), "深度扫描会话锁异常，请重试");
  EXPECT_EQ(sessions.store(scan_with(1)).error(), "深度扫描会话锁异常，请重试");
}

TEST(DeepScanProgress, DepthAndCancel) {
  EXPECT_EQ(deep_scan_depth_for(std::nullopt), 16u);
  EXPECT_EQ(deep_scan_depth_for(0), 1u);
  EXPECT_EQ(deep_scan_depth_for(7), 7u);
  EXPECT_EQ(deep_scan_depth_for(24), 24u);
  EXPECT_EQ(deep_scan_depth_for(4000000000u), 24u);
  deep_scan_cancelled().store(false);
  ASSERT_TRUE(commands::cancel_deep_junk_scan());
  EXPECT_TRUE(deep_scan_cancelled().load());  // stays set until the next scan clears it
  deep_scan_cancelled().store(false);
}

class ThrowingApp final : public ipc::AppHandle {
 public:
  int calls = 0;
  void emit(std::string_view, const Json&) override {
    ++calls;
    std::this_thread::sleep_for(3ms);
    throw std::runtime_error("page gone");
  }
};

TEST(DeepScanProgress, ANoticeThatFailsIsTimedAndTheScanGoesOn) {
  ThrowingApp app;
  deep_scan_emit_wait_ms().store(0);
  emit_deep_junk_progress(&app, "walkdir", "C:", "m", 1, 2, std::chrono::steady_clock::now());
  emit_deep_junk_progress(&app, "result", "C:", "m", 1, 2, std::chrono::steady_clock::now());
  EXPECT_EQ(app.calls, 2);
  EXPECT_GE(deep_scan_emit_wait_ms().load(), 4u);
}

// A drive engine of the test's own: answers what it is given, and can
// cancel or throw on the way.
class FakeEngine final : public DeepJunkDriveEngine {
 public:
  std::function<Result<DriveScan>(const DriveScanRequest&)> answer;
  std::vector<DriveScanRequest> asked;
  std::mutex lock;
  Result<DriveScan> scan_drive(const DriveScanRequest& r) override {
    {
      std::lock_guard g(lock);
      asked.push_back(r);
    }
    return answer(r);
  }
};

// C: is NTFS, every other drive FAT32.
class OnlyCIsNtfs final : public mft::VolumeFacts {
 public:
  bool elevated() const override { return true; }
  std::optional<std::string> file_system(char l) const override { return l == 'C' ? "NTFS" : "FAT32"; }
};

class Events final : public ipc::AppHandle {
 public:
  std::vector<Json> payloads;
  std::mutex lock;
  void emit(std::string_view, const Json& p) override {
    std::lock_guard g(lock);
    payloads.push_back(p);
  }
};

class DeepScanMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    deep_scan_cancelled().store(false);
    volumes.drives['C'] = {};
    volumes.drives['D'] = {};
    volumes.drives['E'] = {DRIVE_REMOVABLE};
    volumes.drives['F'] = {DRIVE_REMOTE};
    volumes.drives['G'] = {};  // fixed, but its root does not exist
    setup.volumes = &volumes;
    setup.root_exists = [](char l) { return l != 'G'; };
    setup.engines = {&table, &walk, &facts};
    setup.recycle_bin = [](CategoryResult& r) {
      r.add(file("C:\\$Recycle.Bin\\S-1\\$RX", 300, CleanupCategory::RecycleBin));
    };
    walk.answer = [](const DriveScanRequest& r) -> Result<DriveScan> {
      DriveScan s;
      s.record.drive_letter = std::string(1, r.letter) + ":";
      s.record.file_system = r.file_system;
      s.record.backend = "walkdir";
      s.record.warning = r.warning;
      s.files.push_back({3, file(s.record.drive_letter + "\\bin-like", 300, CleanupCategory::RecycleBin)});
      s.files.push_back({0, file(s.record.drive_letter + "\\Windows\\Temp\\b", 7, CleanupCategory::WindowsTemp)});
      s.files.push_back({0, file(s.record.drive_letter + "\\Windows\\Temp\\a", 7, CleanupCategory::WindowsTemp)});
      s.files.push_back({200, file(s.record.drive_letter + "\\odd", 1, CleanupCategory::WindowsTemp)});
      return s;
    };
  }
  test_support::FakeVolumes volumes;
  FakeEngine table, walk;
  OnlyCIsNtfs facts;
  DeepScanSetup setup;
  Events events;
};

TEST_F(DeepScanMerge, MergesFixedDrivesWithTheRecycleBin) {
  table.answer = [](const DriveScanRequest&) -> Result<DriveScan> { return err("拒绝访问。 (os error 5)"); };
  auto r = run_deep_junk_scan(&events, setup);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->drives.size(), 2u);
  EXPECT_EQ(r->drives[0].file_system, "NTFS");
  EXPECT_EQ(r->drives[0].warning, "MFT 扫描失败，已降级为受控目录遍历: 拒绝访问。 (os error 5)");
  EXPECT_EQ(r->drives[1].file_system, "非 NTFS");
  EXPECT_EQ(r->drives[1].warning, "非 NTFS 分区使用受控目录遍历，未执行 MFT 扫描");
  EXPECT_EQ(table.asked.size(), 1u);
  const auto& bin = r->categories[3];
  ASSERT_EQ(bin.files.size(), 3u);  // the bin's item and one file per drive assigned to it
  EXPECT_EQ(bin.total_size, 900u);
  EXPECT_EQ(bin.files[0].path, "C:\\$Recycle.Bin\\S-1\\$RX");
  const auto& temp = r->categories[0];
  ASSERT_EQ(temp.files.size(), 4u);
  EXPECT_EQ(temp.files[0].path, "C:\\Windows\\Temp\\a");
  EXPECT_EQ(temp.files[1].path, "C:\\Windows\\Temp\\b");
  EXPECT_EQ(r->total_file_count, 7u);  // the file of code 200 is dropped
  EXPECT_EQ(r->total_size, 928u);
  EXPECT_EQ(r->categories[5].files.size(), 0u);
  std::vector<std::string> stages;
  for (auto& s : r->outer_stages) stages.push_back(s.stage);
  EXPECT_EQ(stages, (std::vector<std::string>{"discover", "recycle", "parallel", "merge"}));
  ASSERT_FALSE(events.payloads.empty());
  EXPECT_EQ(events.payloads.back()["message"], "深度扫描完成：发现 7 个文件，928 字节");
}

TEST_F(DeepScanMerge, ACancelledTableReadFailsTheScanWithoutFallback) {
  table.answer = [](const DriveScanRequest&) -> Result<DriveScan> { return err("扫描已取消"); };
  auto r = run_deep_junk_scan(&events, setup);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "扫描已取消");
  EXPECT_EQ(walk.asked.size(), 1u);  // only drive D was walked
  for (auto& p : events.payloads) EXPECT_NE(p["stage"], "summary");
}

TEST_F(DeepScanMerge, ACancelDuringThePassFailsTheMerge) {
  table.answer = [](const DriveScanRequest&) -> Result<DriveScan> {
    deep_scan_cancelled().store(true);
    return err("x");
  };
  auto r = run_deep_junk_scan(&events, setup);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "扫描已取消");
  deep_scan_cancelled().store(false);
}

TEST_F(DeepScanMerge, DriveFailuresAndEmptyMachines) {
  table.answer = [](const DriveScanRequest&) -> Result<DriveScan> { throw std::runtime_error("boom"); };
  auto failed = tasks::run_blocking("深度扫描任务异常: ", [&] { return run_deep_junk_scan(&events, setup); });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("深度扫描任务异常: ")) << failed.error();
  EXPECT_NE(failed.error().find("扫描线程异常退出"), std::string::npos) << failed.error();

  table.answer = [](const DriveScanRequest&) -> Result<DriveScan> { return err("x"); };
  setup.recycle_bin = [](CategoryResult&) { throw std::runtime_error("bin"); };
  failed = tasks::run_blocking("深度扫描任务异常: ", [&] { return run_deep_junk_scan(&events, setup); });
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("回收站扫描线程异常退出"), std::string::npos) << failed.error();

  test_support::FakeVolumes none;
  setup.volumes = &none;
  EXPECT_EQ(run_deep_junk_scan(&events, setup).error(), "无法读取本机磁盘分区列表");
  none.drives['E'] = {DRIVE_REMOVABLE};
  EXPECT_EQ(run_deep_junk_scan(&events, setup).error(), "没有找到可访问的固定磁盘分区");
}

TEST_F(DeepScanMerge, AThreadThatCannotStartFailsTheScanInsteadOfTheProcess) {
  table.answer = [](const DriveScanRequest& r) -> Result<DriveScan> {
    DriveScan s;
    s.record.drive_letter = std::string(1, r.letter) + ":";
    return s;
  };
  int started = 0;
  setup.start_thread = [&started](std::function<void()> body) {
    // The recycle bin and drive C start; drive D's thread cannot.
    if (++started == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  auto failed = tasks::run_blocking("深度扫描任务异常: ", [&] { return run_deep_junk_scan(&events, setup); });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("深度扫描任务异常: ")) << failed.error();
  EXPECT_NE(failed.error().find("无法启动扫描线程: "), std::string::npos) << failed.error();
  EXPECT_EQ(table.asked.size(), 1u);  // the thread that did start ran to its end
}

TEST_F(DeepScanMerge, DrivesAreProbedWithoutSystemDialogs) {
  std::vector<DWORD> modes;
  setup.root_exists = [&modes](char l) {
    modes.push_back(::GetThreadErrorMode());
    return l != 'G';
  };
  DWORD before = ::GetThreadErrorMode();
  EXPECT_EQ(list_fixed_drives(volumes.logical_drives(), setup), (std::vector<char>{'C', 'D'}));
  ASSERT_FALSE(modes.empty());
  for (DWORD m : modes) EXPECT_TRUE(m & SEM_FAILCRITICALERRORS) << m;
  EXPECT_EQ(::GetThreadErrorMode(), before);
  DWORD during = 0;
  {
    platform::QuietDriveErrors quiet;
    during = ::GetThreadErrorMode();
  }
  EXPECT_TRUE(during & SEM_FAILCRITICALERRORS);
  EXPECT_EQ(::GetThreadErrorMode(), before);
}

TEST(DeepJunkServices, TheDeleteTakesSessionsAndRulesFromTheScan) {
  cleaner::CleanerServices none;
  auto& before = none.deep_junk_scan();
  EXPECT_EQ(before.classify_deep_junk_path("C:\\Windows\\Temp\\a.tmp"), cleaner::k_no_deep_junk_rule);
  EXPECT_FALSE(before.collect_deep_junk_session_files("any", {"日志文件"}, {}));
  cleaner::CleanerServices connected;
  connected.deep_junk = make_deep_junk_services();
  auto& services = connected.deep_junk_scan();
  EXPECT_EQ(services.classify_deep_junk_path("C:\\Windows\\Temp\\a.tmp"), 0);
  EXPECT_EQ(services.classify_deep_junk_path("C:\\Users\\a\\Documents\\a.tmp"), 255);
  auto stored = deep_scan_sessions().store(scan_with(2));
  ASSERT_TRUE(stored);
  auto paths = services.collect_deep_junk_session_files(stored->scan_id, {"日志文件"}, {});
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->size(), 2u);
  EXPECT_FALSE(services.is_current_user_recycle_item("C:\\Users\\u\\$Recycle.Bin\\S-1\\$Rx"));
}

}  // namespace
}  // namespace marsolin::scanner::junk

namespace marsolin::scanner::junk {
namespace {

// The command over this machine's own fixed drives: a cancel left over from
// before does not stop it, and its answer is a stored first page.
TEST(DeepScanCommand, ClearsAnOldCancelSetsTheDepthAndStores) {
  deep_scan_cancelled().store(true);
  ipc::NullAppHandle app;
  auto answer = commands::scan_deep_junk_files(app, 0u);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(deep_scan_max_depth().load(), 1u);
  EXPECT_FALSE(deep_scan_cancelled().load());
  EXPECT_TRUE(answer->scan_id.starts_with("deep-")) << answer->scan_id;
  ASSERT_EQ(answer->categories.size(), 18u);
  for (const auto& c : answer->categories) EXPECT_LE(c.files.size(), k_first_page);
  auto page = commands::get_deep_junk_category_page(answer->scan_id, "回收站", 0, std::nullopt);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->file_count, answer->categories[3].file_count);
  deep_scan_max_depth().store(16);
}

// A category of more files than one page answers the first page and keeps
// the rest for the later pages.
TEST(DeepScanCommand, AnswersTheFirstPageOfALargeCategory) {
  // A folder of this process in the prefix's C:\Windows\Temp, which the scan walks.
  struct Folder {
    std::filesystem::path path = std::filesystem::path(L"C:\\Windows\\Temp") /
                                 (L"marsolin-first-page-" + std::to_wstring(::GetCurrentProcessId()));
    ~Folder() { test_support::remove_tree(path); }
  } temp;
  constexpr std::size_t made = k_first_page + 20;
  for (std::size_t i = 0; i < made; ++i) {
    ASSERT_TRUE(test_support::make_sized_file(temp.path / (L"f" + std::to_wstring(i) + L".tmp"), 1)) << i;
  }
  ipc::NullAppHandle app;
  // Deep enough for the files one folder down.
  auto answer = commands::scan_deep_junk_files(app, 2u);
  deep_scan_max_depth().store(16);
  ASSERT_TRUE(answer) << answer.error();
  const auto& first = answer->categories[0];
  ASSERT_EQ(first.category, CleanupCategory::WindowsTemp);
  // Other tests may add temporary files of their own: at least ours.
  EXPECT_GE(first.file_count, made);
  EXPECT_EQ(first.files.size(), k_first_page);
  EXPECT_TRUE(first.has_more);
  auto rest = commands::get_deep_junk_category_page(answer->scan_id, "Windows临时文件", k_first_page, std::nullopt);
  ASSERT_TRUE(rest) << rest.error();
  EXPECT_EQ(rest->files.size(), std::min<std::uint64_t>(first.file_count - k_first_page, k_first_page));
  EXPECT_EQ(rest->has_more, first.file_count > 2 * k_first_page);
}

}  // namespace
}  // namespace marsolin::scanner::junk
