// The folder-size engines and scans over real folders: links inside and at
// the root, the names the walk leaves out, files deeper than the listing,
// and the whole-drive scan's events on a drive of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "platform/text.h"
#include "scanner/hotspot/hotspot.h"
#include "scanner/hotspot/engine_selector.h"
#include "scanner/hotspot/walk_sizes.h"
#include "scanner/hotspot/hotspot_progress.h"
#include "support/fixture.h"
#include "test_drive.h"

namespace marsolin::scanner::hotspot {
namespace {

using testing::FixtureDir;
using testing::write_text;

std::string u8(const std::filesystem::path& p) { return platform::to_utf8(p.native()); }

std::map<std::string, FolderTotals> sorted(const FolderSizeMap& m) { return {m.begin(), m.end()}; }

const std::atomic<bool> k_never{false};

TEST(WalkSizes, CountsEveryFileBelowAFolderButListsOnlyToTheDepth) {
  FixtureDir dir("walk");
  write_text(dir / L"top.bin", std::string(1, 'x'));
  write_text(dir / L"a" / L"f.bin", std::string(10, 'x'));
  write_text(dir / L"a" / L"b" / L"c" / L"d" / L"e" / L"f" / L"g" / L"deep.bin", std::string(100, 'x'));
  write_text(dir / L"a" / L"empty.txt", "");
  auto w = walk_directory_sizes(u8(dir.path()), 2, k_never, true);
  EXPECT_EQ(w.root_totals, (FolderTotals{111, 4, 0}));
  const std::string a = folder_key(u8(dir / L"a")), ab = folder_key(u8(dir / L"a" / L"b"));
  EXPECT_EQ(sorted(w.folders), (std::map<std::string, FolderTotals>{{a, {110, 3, 0}}, {ab, {100, 1, 0}}}));
}

TEST(WalkSizes, NeverFollowsALinkInsideOrAtTheRoot) {
  FixtureDir dir("walklink");
  write_text(dir / L"target" / L"big.bin", std::string(5000, 'x'));
  write_text(dir / L"box" / L"own.bin", std::string(7, 'x'));
  testing::make_dir_link(dir / L"target", dir / L"box" / L"inside_link");
  testing::make_dir_link(dir / L"box", dir / L"root_link");

  auto w = walk_directory_sizes(u8(dir / L"box"), 6, k_never, true);
  EXPECT_EQ(w.root_totals, (FolderTotals{7, 1, 0}));
  EXPECT_TRUE(w.folders.empty());

  auto through_link = walk_directory_sizes(u8(dir / L"root_link"), 6, k_never, true);
  EXPECT_EQ(through_link.root_totals, FolderTotals{});
  EXPECT_TRUE(through_link.folders.empty());
}

TEST(WalkSizes, LeavesOutHiddenSystemAndStoreNames) {
  FixtureDir dir("walknames");
  for (const wchar_t* hidden : {L".git", L"$Temp", L".x.", L"System Volume Information"}) {
    write_text(dir / hidden / L"x.bin", std::string(1000, 'x'));
  }
  write_text(dir / L".hidden-file", std::string(1000, 'x'));
  write_text(dir / L"keep" / L"$file", std::string(1000, 'x'));
  write_text(dir / L"keep" / L"Packages" / L"p.bin", std::string(30, 'x'));
  write_text(dir / L"keep" / L"ok.bin", std::string(3, 'x'));
  write_text(dir / L"中文" / L"名.bin", std::string(4, 'x'));

  auto with_switch = walk_directory_sizes(u8(dir.path()), 6, k_never, true);
  EXPECT_EQ(with_switch.root_totals, (FolderTotals{7, 2, 0}));
  auto without = walk_directory_sizes(u8(dir.path()), 6, k_never, false);
  EXPECT_EQ(without.root_totals, (FolderTotals{37, 3, 0}));
  EXPECT_EQ(without.folders.at(folder_key(u8(dir / L"keep" / L"Packages"))), (FolderTotals{30, 1, 0}));
  EXPECT_EQ(without.folders.at(folder_key(u8(dir / L"中文"))), (FolderTotals{4, 1, 0}));
}

TEST(WalkSizes, ASetCancelFlagGivesNothing) {
  FixtureDir dir("walkcancel");
  write_text(dir / L"a" / L"f.bin", "xyz");
  std::atomic<bool> cancel{true};
  auto w = walk_directory_sizes(u8(dir.path()), 6, cancel, true);
  EXPECT_EQ(w.root_totals, FolderTotals{});
  EXPECT_TRUE(w.folders.empty());
}

TEST(FirstLevelFolders, SkipsLinksFilesAndSystemNames) {
  FixtureDir dir("firstlevel");
  write_text(dir / L"Users" / L"u.bin", "x");
  write_text(dir / L"Recovery" / L"r.bin", "x");
  write_text(dir / L"$WinREAgent" / L"r.bin", "x");
  write_text(dir / L"file.txt", "x");
  testing::make_dir_link(dir / L"Users", dir / L"Documents and Settings");
  auto listed = list_first_level_folders(u8(dir.path()));
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, std::vector<std::string>{u8(dir / L"Users")});
  EXPECT_FALSE(list_first_level_folders(u8(dir / L"missing")));
}

TEST(DrillDown, ListsEverySubFolderWithItsDepth) {
  FixtureDir dir("drill");
  write_text(dir / L"Data" / L"a" / L"b" / L"f", std::string(10, 'x'));
  std::filesystem::create_directories(dir / L"Empty");
  auto result = scan_hotspot_path(u8(dir / L"Data"));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->entries.size(), 2u);
  EXPECT_EQ(result->entries[0].name, "a");
  EXPECT_EQ(result->entries[0].depth, 1);
  EXPECT_EQ(result->entries[1].name, "b");
  EXPECT_EQ(result->entries[1].depth, 2);
  EXPECT_EQ(result->scanned_total_size, 20u);
  EXPECT_EQ(result->total_folders_scanned, 2u);
  EXPECT_FALSE(result->is_full_scan);

  auto empty = scan_hotspot_path(u8(dir / L"Empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->scanned_total_size, 0u);

  std::string file = u8(dir / L"Data" / L"a" / L"b" / L"f");
  EXPECT_EQ(scan_hotspot_path(file).error(), "路径不是文件夹: " + file);
  std::string missing = u8(dir / L"nope");
  EXPECT_EQ(scan_hotspot_path(missing).error(), "路径不存在: " + missing);
}

TEST(DrillDown, AFolderThatIsALinkIsReadThroughItButLinksInsideAreNot) {
  FixtureDir dir("drill");
  write_text(dir / L"Moved" / L"a" / L"f", std::string(10, 'x'));
  write_text(dir / L"Outside" / L"g", std::string(100, 'x'));
  testing::make_dir_link(dir / L"Outside", dir / L"Moved" / L"inner link");
  testing::make_dir_link(dir / L"Moved", dir / L"Shortcut");
  auto result = scan_hotspot_path(u8(dir / L"Shortcut"));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->entries.size(), 1u);
  EXPECT_EQ(result->entries[0].path, u8(dir / L"Shortcut" / L"a"));
  EXPECT_EQ(result->entries[0].total_size, 10u);
  EXPECT_EQ(result->scanned_total_size, 10u);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring* value) : name_(name) {
    wchar_t buffer[32768];
    DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(buffer, n);
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(AppDataScan, MeasuresTheParentOfTheRoamingFolder) {
  FixtureDir dir("appdata");
  const std::uint64_t mib = 1 << 20;
  auto app_data = dir / L"AppData";
  write_text(app_data / L"Local" / L"Big" / L"Cache" / L"c.bin", std::string(2 * mib, 'x'));
  write_text(app_data / L"Local" / L"Small" / L"s.bin", std::string(100, 'x'));
  write_text(app_data / L"Roaming" / L"App" / L"r.bin", std::string(mib, 'x'));
  write_text(app_data / L"Local" / L"Microsoft" / L"Windows" / L"w.bin", std::string(3 * mib, 'x'));
  std::wstring roaming = (app_data / L"Roaming").native();
  ScopedVariable variable(L"APPDATA", &roaming);

  HotspotScanSettings settings;
  settings.size_threshold = mib;
  settings.max_depth = 2;
  auto result = scan_hotspot_folders(settings, nullptr);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->scanned_total_size, 6 * mib + 100);
  EXPECT_FALSE(result->is_full_scan);
  ASSERT_EQ(result->entries.size(), 2u);
  const auto& local = result->entries[0];
  EXPECT_EQ(local.name, "Local");
  // Microsoft (3 MiB) and Big; Windows below Microsoft is a system child and not listed.
  ASSERT_EQ(local.children.size(), 2u);
  EXPECT_EQ(local.children[0].name, "Microsoft");
  EXPECT_TRUE(local.children[0].children.empty());
  ASSERT_EQ(local.children[1].children.size(), 1u);
  const auto& cache = local.children[1].children[0];
  EXPECT_EQ(cache.name, "Cache");
  EXPECT_TRUE(cache.is_cache && cache.is_safe_to_clean);
  EXPECT_EQ(cache.parent_type, "Local");
  EXPECT_EQ(cache.depth, 3);

  std::wstring* none = nullptr;
  ScopedVariable no_roaming(L"APPDATA", none);
  ScopedVariable no_local(L"LOCALAPPDATA", none);
  EXPECT_EQ(scan_hotspot_folders(settings, nullptr).error(), "无法获取 AppData 路径");
}

// ---- the whole-drive scan on a drive of the test's own ---------------------

class FakeTable final : public FolderSizeEngine {
 public:
  explicit FakeTable(Result<FolderSizeMap> answer) : answer_(std::move(answer)) {}
  HotspotEngine kind() const override { return HotspotEngine::Mft; }
  Result<FolderSizeMap> measure_drive(const DriveMeasureRequest& request) override {
    ++calls;
    if (request.progress) emit_hotspot_progress(*request.progress, {"正在读取", "", "mft", 100000, 5});
    return answer_;
  }
  int calls = 0;

 private:
  Result<FolderSizeMap> answer_;
};

const mft::FixedVolumeFacts k_unelevated_ntfs(false, "NTFS");
const mft::FixedVolumeFacts k_elevated_ntfs(true, "NTFS");

HotspotEngineSetup walk_setup() {
  return {&table_folder_size_engine(), &walk_folder_size_engine(), &k_unelevated_ntfs};
}

class WholeDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint64_t mib = 1 << 20;
    write_text(dir_ / L"Users" / L"Ann" / L"Videos" / L"film.bin", std::string(3 * mib, 'x'));
    write_text(dir_ / L"Data" / L"a.bin", std::string(2 * mib, 'x'));
    write_text(dir_ / L"Windows" / L"System32" / L"k.dll", std::string(mib, 'x'));
    write_text(dir_ / L"root.bin", std::string(mib, 'x'));
    testing::make_dir_link(dir_ / L"Users", dir_ / L"UsersLink");
    drive_ = std::make_unique<testing::MappedDrive>(dir_.path());
    ASSERT_TRUE(drive_->ok());
    hotspot_cancel_flag() = false;
    settings_.full_scan = true;
    settings_.drive_letter = drive_->letter();
    settings_.size_threshold = mib;
    settings_.top_n = 80;
  }
  void TearDown() override { hotspot_cancel_flag() = false; }

  FixtureDir dir_{"drive"};
  std::unique_ptr<testing::MappedDrive> drive_;
  HotspotScanSettings settings_;
};

TEST_F(WholeDrive, WalkReportsEachFirstLevelFolderThenTheResult) {
  testing::EventLog log;
  auto result = scan_hotspot_folders(settings_, &log, walk_setup());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(log.stages(), (std::vector<std::string>{"walkdir", "walkdir", "walkdir", "result", "result"}));
  auto events = log.events();
  EXPECT_EQ(events[0].second["message"], events[0].second["current_dir"]);
  EXPECT_EQ(events[2].second["completed_roots"], 3);
  EXPECT_EQ(events[2].second["total_first_level_dirs"], 3);
  EXPECT_EQ(events[3].second["message"], "正在生成热点目录列表");
  EXPECT_EQ(events[4].second["message"], "扫描完成");
  EXPECT_EQ(events[4].second["backend"], "walkdir");
  const std::uint64_t mib = 1 << 20;
  // The link to Users is not walked, so nothing counts twice; the root's own file is outside every folder.
  EXPECT_EQ(result->scanned_total_size, 6 * mib);
  EXPECT_TRUE(result->is_full_scan);
  for (const auto& f : result->entries) EXPECT_EQ(f.path.find("UsersLink"), std::string::npos) << f.path;
}

TEST_F(WholeDrive, CancelAfterTheFirstFolderAnswersWhatWasMeasured) {
  testing::EventLog log;
  log.on_event = [](std::string_view, const Json&) { hotspot_cancel_flag() = true; };
  auto result = scan_hotspot_folders(settings_, &log, walk_setup());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(log.stages(), (std::vector<std::string>{"walkdir", "cancelled"}));
  EXPECT_TRUE(log.events()[1].second.is_null());
  EXPECT_TRUE(result->is_full_scan);
  EXPECT_FALSE(result->entries.empty());
}

TEST_F(WholeDrive, CancelBeforeTheFirstFolderWalksNothing) {
  hotspot_cancel_flag() = true;
  testing::EventLog log;
  auto result = scan_hotspot_folders(settings_, &log, walk_setup());
  ASSERT_TRUE(result);
  EXPECT_EQ(log.stages(), std::vector<std::string>{"cancelled"});
  EXPECT_TRUE(result->entries.empty());
  EXPECT_EQ(result->total_folders_scanned, 0u);
  EXPECT_TRUE(result->is_full_scan);
}

TEST_F(WholeDrive, ATableThatFailsIsReplacedByTheWalkOfTheDrive) {
  FakeTable failing(err("读取 $MFT data run 失败: 设备未就绪。 (os error 21)"));
  HotspotEngineSetup setup{&failing, &walk_folder_size_engine(), &k_elevated_ntfs};
  testing::EventLog log;
  auto result = scan_hotspot_folders(settings_, &log, setup);
  ASSERT_TRUE(result);
  EXPECT_EQ(failing.calls, 1);
  EXPECT_EQ(log.stages(), (std::vector<std::string>{"mft", "mft", "result", "result"}));
  auto events = log.events();
  EXPECT_EQ(events[0].second["message"], "MFT 直读引擎已就绪，正在读取主文件表...");
  EXPECT_EQ(events[1].second["backend"], "mft");
  EXPECT_EQ(events[1].second["scanned_dirs"], 100000);
  EXPECT_EQ(events[1].second["completed_roots"], 2);  // min(n - 1, count / 50,000)
  EXPECT_EQ(events[3].second["backend"], "mft");      // the choice, not the engine that ran
  // The walk of the drive counts the root's own file too.
  EXPECT_EQ(result->scanned_total_size, 7u << 20);
}

TEST_F(WholeDrive, TableMapIsShapedLikeTheWalk) {
  const std::uint64_t mib = 1 << 20;
  const std::string root = drive_->root();
  FakeTable table(FolderSizeMap{{root, {7 * mib, 4, 0}},
                                {root + "Users", {3 * mib, 1, 9}},
                                {root + "Users\\Ann", {3 * mib, 1, 9}},
                                {root + "Data", {2 * mib, 1, 0}}});
  HotspotEngineSetup setup{&table, &walk_folder_size_engine(), &k_elevated_ntfs};
  auto result = scan_hotspot_folders(settings_, nullptr, setup);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->scanned_total_size, 7 * mib);
  EXPECT_EQ(result->total_folders_scanned, 3u);
  ASSERT_EQ(result->entries.size(), 2u);
  EXPECT_EQ(result->entries[0].path, root + "Users\\Ann");
  EXPECT_EQ(result->entries[0].last_modified, 9);
  EXPECT_EQ(result->entries[1].path, root + "Data");
}

TEST_F(WholeDrive, AnUnreadableRootFailsBeforeAnyEvent) {
  settings_.drive_letter = 'W';  // never mapped in the test prefix
  testing::EventLog log;
  auto result = scan_hotspot_folders(settings_, &log, walk_setup());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("无法读取 W 盘根目录: ", 0), 0u) << result.error();
  EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace marsolin::scanner::hotspot
