// The leftover scan on a fixture profile: one table of folders and loose
// files with the row each gives (or none), the counters, deepScan, the
// whitelist, links at and below the top, and the one-program scan with the
// same engine. The scores are summed again in Python (struct) from the
// weights the table names.
#include "scanner/leftovers/leftover_scan.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "commands/leftovers.h"
#include "common.h"
#include "ipc/app_handle.h"
#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/system_facts.h"
#include "platform/text.h"
#include "scanner/leftovers/install_history.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/services_app.h"

namespace marsolin::scanner::leftovers {
namespace {

namespace fs = std::filesystem;
using marsolin::testing::FixtureDir;
using marsolin::testing::make_dir_link;
using marsolin::testing::read_text;
using marsolin::testing::write_text;
using testing::text;

constexpr std::uint64_t k_mib = 1'048'576;
constexpr std::int64_t k_day = 86'400;

// Sets the last-modification time of a file or folder to `seconds` ago.
void age(const fs::path& path, std::int64_t seconds) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << text(path);
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{};
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= static_cast<ULONGLONG>(seconds) * 10'000'000ull;
  FILETIME when{t.LowPart, t.HighPart};
  EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &when));
  ::CloseHandle(h);
}

const std::int64_t k_eight_days = 8 * k_day + 3600;
const std::int64_t k_seven_days = 7 * k_day + 3600;

struct Profile {
  FixtureDir dir{"lo-scan"};
  fs::path local = dir / "Local", low = dir / "LocalLow", roaming = dir / "Roaming", pd = dir / "ProgramData",
           data = dir / "data", apps = dir / "Apps", outside = dir / "Outside";
  std::vector<RegisteredValues> programs;
  Profile() {
    for (const auto& p : {local, low, roaming, pd, data, apps, outside}) EXPECT_TRUE(platform::make_dirs(p));
  }
  LeftoverScanServices services() const {
    LeftoverScanServices s;
    s.local_app_data = [this]() -> Result<fs::path> { return local; };
    s.roaming_app_data = [this]() -> Result<fs::path> { return roaming; };
    s.program_data = pd;
    s.registered_programs = [this] { return programs; };
    s.portable_roots = [this] { return std::vector<fs::path>{apps}; };
    s.data_directory = [this] { return data; };
    return s;
  }
  std::vector<LeftoverRoot> roots() const { return leftover_scan_roots(services()); }
  // A folder with one file of `bytes`, last modified `seconds` ago (none: now).
  fs::path folder(const fs::path& root, const std::wstring& name, std::uint64_t bytes, std::int64_t seconds = 0) {
    fs::path f = root / name;
    EXPECT_TRUE(platform::make_dirs(f));
    if (bytes) write_text(f / "blob.bin", std::string(bytes, 'x'));
    if (seconds) age(f, seconds);
    return f;
  }
};

const LeftoverItem* row(const LeftoverScanResult& r, std::string_view name) {
  for (const auto& item : r.leftovers) {
    if (item.app_name == name) return &item;
  }
  return nullptr;
}

TEST(LeftoverScan, TheFixtureProfile) {
  Profile p;
  p.programs = {
      {.display_name = "Zenthor Studio Pro 2.1",
       .install_location = R"(C:\Program Files\Zenthor\Studio)",
       .publisher = "Zenthor Labs"},
      {.display_name = "BlueStacks App Player", .publisher = "BlueStack Systems"},
      {.display_name = "Orbex Suite", .install_location = R"(C:\Program Files\Orbex\orbex-updater)"},
  };
  write_text(p.apps / "Kaptio" / "kaptio.exe", "x");
  write_text(p.data / k_install_history_file, "[\"plovdak\", \"qorvin\"]");

  // Local
  p.folder(p.local, L"LDPlayer9", 200'000);
  p.folder(p.local, L"BlueStacks_nxt", 200'000);
  p.folder(p.local, L"MEmu_data", 102'400);
  p.folder(p.local, L"Noxish_cache", 102'399);
  EXPECT_TRUE(
      test_support::make_sized_file(p.local / "Packages" / "Pkg.Name_abc" / "LocalState" / "disk.vhdx", 100 * k_mib));
  EXPECT_TRUE(test_support::make_sized_file(p.local / "VmStore" / "disks" / "orphan.vhdx", 100 * k_mib));
  // LocalLow, found beside Local
  p.folder(p.low, L"Ghostly_update", 2 * k_mib, k_eight_days);
  // Roaming
  p.folder(p.roaming, L"Vexa_Update", 2 * k_mib, k_eight_days);
  p.folder(p.roaming, L"orbex-updater", 2 * k_mib, k_eight_days);
  p.folder(p.roaming, L"Wexlo Crashpad", 2 * k_mib, k_eight_days);
  p.folder(p.roaming, L"Zenthor Cache", 2 * k_mib, k_eight_days);
  p.folder(p.roaming, L"Zenthor", 2 * k_mib, k_eight_days);
  p.folder(p.roaming, L"Kaptio", 2 * k_mib, k_eight_days);
  {
    auto f = p.folder(p.roaming, L"ZtHelper_update", 2 * k_mib);
    ASSERT_TRUE(::CopyFileW((marsolin::testing::test_program_dir() / "lo_zenthor_tool.dll").c_str(),
                            (f / "zthelper.exe").c_str(), FALSE));
    age(f, k_eight_days);
  }
  {
    auto f = p.folder(p.roaming, L"Frobnik", 2 * k_mib);
    write_text(f / "frobnik.exe", "not a program");
    age(f, k_eight_days);
  }
  p.folder(p.roaming, L"com.example.app", 2 * k_mib, k_eight_days);
  p.folder(p.roaming, L"1.2.3", 2 * k_mib, k_eight_days);
  p.folder(p.roaming, L"Szu_update", k_mib - 1, k_eight_days);
  p.folder(p.roaming, L"Szv_update", k_mib, k_eight_days);
  p.folder(p.roaming, L"Qazwy_update", 2 * k_mib, k_seven_days);
  p.folder(p.roaming, L"Keepme_update", 2 * k_mib, k_eight_days);
  {
    auto target = p.folder(p.outside, L"LinkTarget", 2 * k_mib);
    make_dir_link(target, p.roaming / "Lnkr_update");
    age(target, k_eight_days);
    auto holder = p.folder(p.roaming, L"Holder_update", 1024);
    make_dir_link(p.folder(p.outside, L"BigInner", 4 * k_mib), holder / "inner");
    age(holder, k_eight_days);
  }
  p.folder(p.roaming, L"Qorvin", 2 * k_mib, k_eight_days);
  p.folder(p.roaming, L"PlovdakData", 2 * k_mib, k_eight_days);
  write_text(p.roaming / "setup.exe", std::string(65'536, 'x'));
  age(p.roaming / "setup.exe", k_eight_days);
  write_text(p.roaming / "small.exe", std::string(65'535, 'x'));
  age(p.roaming / "small.exe", k_eight_days);
  // ProgramData
  p.folder(p.pd, L"Plovdak", 2 * k_mib, k_eight_days);
  write_text(p.pd / "setup.exe", std::string(65'536, 'x'));
  age(p.pd / "setup.exe", k_eight_days);

  const Whitelist whitelist = {{text(p.roaming / "Keepme_update"), "2026-01-01T00:00:00+00:00"}};
  auto engine = build_confidence_engine(p.services());
  auto result = scan_leftovers(*engine, p.roots(), whitelist);

  struct Expect {
    const char* name;
    float confidence;  // checked in Python against the weights
    std::vector<double> weights;
    DetectionCategory category;
    const char* first_reason;
    std::optional<std::string> owner;
    LeftoverType type = LeftoverType::Normal;
    LeftoverSource source = LeftoverSource::RoamingAppData;
  };
  using C = DetectionCategory;
  const Expect listed[] = {
      {"LDPlayer9",
       0.9f,
       {0.9},
       C::HighConfidenceLeftover,
       "匹配已知模拟器: 雷电模拟器",
       {},
       LeftoverType::Emulator,
       LeftoverSource::LocalAppData},
      {"MEmu_data",
       0.9f,
       {0.9},
       C::HighConfidenceLeftover,
       "匹配已知模拟器: MEmu模拟器",
       {},
       LeftoverType::Emulator,
       LeftoverSource::LocalAppData},
      {"orphan.vhdx",
       0.85f,
       {0.85},
       C::HighConfidenceLeftover,
       "孤立虚拟磁盘文件，未关联已安装应用",
       {},
       LeftoverType::VirtualDisk,
       LeftoverSource::VirtualDiskFile},
      {"ZtHelper_update",
       0.75f,
       {0.45, 0.2, 0.1},
       C::UpdaterCache,
       "更新器下载目录（删除后下次更新会重新下载，不影响已安装的程序）",
       "Zenthor Studio Pro 2.1"},
      {"Ghostly_update",
       0.55f,
       {0.45, 0.1},
       C::UpdaterCache,
       "更新器下载目录（删除后下次更新会重新下载，不影响已安装的程序）",
       {},
       LeftoverType::Normal,
       LeftoverSource::LocalLowAppData},
      {"Vexa_Update",
       0.55f,
       {0.45, 0.1},
       C::UpdaterCache,
       "更新器下载目录（删除后下次更新会重新下载，不影响已安装的程序）",
       {}},
      {"Szv_update",
       0.55f,
       {0.45, 0.1},
       C::UpdaterCache,
       "更新器下载目录（删除后下次更新会重新下载，不影响已安装的程序）",
       {}},
      {"Lnkr_update",
       0.55f,
       {0.45, 0.1},
       C::UpdaterCache,
       "更新器下载目录（删除后下次更新会重新下载，不影响已安装的程序）",
       {}},
      {"Wexlo Crashpad", 0.45f, {0.35, 0.1}, C::CacheDir, "缓存或日志目录（删除后程序会自行重新生成）", {}},
      {"Qazwy_update",
       0.45f,
       {0.45},
       C::UpdaterCache,
       "更新器下载目录（删除后下次更新会重新下载，不影响已安装的程序）",
       {}},
      {"Qorvin", 0.35f, {0.25, 0.1}, C::Suspicious, "匹配已知安装路径但应用已卸载: Qorvin", {}},
      {"setup.exe",
       0.35f,
       {0.25, 0.1},
       C::Suspicious,
       "直接位于 AppData / ProgramData 根目录下的可执行文件",
       {},
       LeftoverType::LooseFile},
      {"PlovdakData", 0.3f, {0.2, 0.1}, C::Suspicious, "目录名与该应用的历史安装记录吻合（已卸载）: plovdak", {}},
  };
  Json answers = Json::array();
  for (const auto& e : listed) {
    SCOPED_TRACE(e.name);
    const auto* item = row(result, e.name);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->confidence, e.confidence);
    EXPECT_EQ(item->detection_category, e.category);
    ASSERT_FALSE(item->reasons.empty());
    EXPECT_EQ(item->reasons.front(), e.first_reason);
    EXPECT_EQ(item->owner, e.owner);
    EXPECT_EQ(item->owner_kind.has_value(), e.owner.has_value());
    EXPECT_EQ(item->leftover_type, e.type);
    EXPECT_EQ(item->source, e.source);
    EXPECT_EQ(item->is_emulator, e.type == LeftoverType::Emulator);
    EXPECT_EQ(item->is_virtual_disk, e.type == LeftoverType::VirtualDisk);
    answers.push_back({{"name", e.name}, {"weights", e.weights}, {"item", *item}});
  }
  EXPECT_EQ(result.leftovers.size(), std::size(listed));
  // The owner's note closes the reasons; the days are the whole days.
  EXPECT_EQ(row(result, "ZtHelper_update")->reasons.back(), "属于已安装应用: Zenthor Studio Pro 2.1");
  EXPECT_EQ(row(result, "Vexa_Update")->reasons.back(), "已 8 天未修改");
  EXPECT_EQ(row(result, "Qazwy_update")->reasons.size(), 1u);  // exactly 7 days: neither day signal
  EXPECT_EQ(row(result, "Lnkr_update")->size, 2 * k_mib);      // the link's target is measured
  EXPECT_EQ(row(result, "Lnkr_update")->path, text(p.roaming / "Lnkr_update"));
  EXPECT_EQ(row(result, "MEmu_data")->size, 102'400u);
  EXPECT_EQ(row(result, "orphan.vhdx")->size, 100 * k_mib);
  EXPECT_NEAR(static_cast<double>(row(result, "Vexa_Update")->last_modified),
              static_cast<double>(std::time(nullptr) - k_eight_days), 120.0);

  EXPECT_EQ(result.scanned_directories, 26u);
  // orbex-updater, Zenthor Cache, VmStore and ProgramData's Plovdak
  EXPECT_EQ(result.below_threshold, 4u);
  EXPECT_EQ(result.highest_confidence, 0.9f);
  EXPECT_EQ(result.confidence_threshold, 0.3f);
  std::uint64_t total = 0;
  for (const auto& item : result.leftovers) total += item.size;
  EXPECT_EQ(result.total_size, total);
  for (std::size_t i = 1; i < result.leftovers.size(); ++i) {
    const auto &a = result.leftovers[i - 1], &b = result.leftovers[i];
    EXPECT_TRUE(a.confidence > b.confidence || (a.confidence == b.confidence && a.size >= b.size)) << b.app_name;
  }
  testing::write_answer("scan_rows.json", answers);
  testing::write_answer("scan_result.json", Json(result));
}

TEST(LeftoverScan, TheCountersOfAnEmptyProfileAndOfOneBelowTheThreshold) {
  Profile p;
  auto engine = build_confidence_engine(p.services());
  auto empty = scan_leftovers(*engine, p.roots(), {});
  EXPECT_EQ(p.roots().size(), 4u);
  EXPECT_TRUE(empty.leftovers.empty());
  EXPECT_EQ(empty.total_size, 0u);
  EXPECT_EQ(empty.scanned_directories, 0u);
  EXPECT_EQ(empty.below_threshold, 0u);
  EXPECT_EQ(empty.highest_confidence, 0.0f);
  EXPECT_EQ(empty.confidence_threshold, 0.3f);

  p.folder(p.roaming, L"Quiet Old", 2 * k_mib, k_eight_days);  // 0.1
  p.folder(p.roaming, L"Quiet Cache", 2 * k_mib);              // 0.35 - 0.2
  p.folder(p.roaming, L"Empty_update", 0, k_eight_days);       // nothing counted in it
  write_text(p.pd / "setup.exe", std::string(65'536, 'x'));    // 0.15, dropped uncounted
  age(p.pd / "setup.exe", k_eight_days);
  auto low = scan_leftovers(*engine, p.roots(), {});
  EXPECT_TRUE(low.leftovers.empty());
  EXPECT_EQ(low.scanned_directories, 3u);
  EXPECT_EQ(low.below_threshold, 2u);
  EXPECT_EQ(low.highest_confidence, 0.35f - 0.2f);
}

TEST(LeftoverScan, RootsWithoutLocalLowOrProgramData) {
  Profile p;
  ASSERT_TRUE(platform::remove_empty_folder(p.low));
  auto s = p.services();
  s.program_data = p.dir / "none";
  auto roots = leftover_scan_roots(s);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].source, LeftoverSource::LocalAppData);
  EXPECT_EQ(roots[1].source, LeftoverSource::RoamingAppData);
  s.local_app_data = []() -> Result<fs::path> { return err("no known folder"); };
  EXPECT_EQ(leftover_scan_roots(s).size(), 1u);
}

TEST(LeftoverScan, DeepScanTrueFalseOrAbsentGiveTheSameRows) {
  Profile p;
  p.folder(p.roaming, L"Vexa_Update", 2 * k_mib, k_eight_days);
  EXPECT_TRUE(test_support::make_sized_file(p.local / "Vm" / "a.vdi", 100 * k_mib));
  ipc::Services services;
  services.leftovers = p.services();
  test_support::ServicesApp app(std::move(services));
  std::vector<Json> answers;
  for (std::optional<bool> deep : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    auto r = commands::scan_uninstall_leftovers(app, deep);
    ASSERT_TRUE(r) << r.error();
    Json j = *r;
    j.erase("scan_duration_ms");
    answers.push_back(j);
  }
  EXPECT_EQ(answers[0], answers[1]);
  EXPECT_EQ(answers[0], answers[2]);
  ASSERT_EQ(answers[0]["leftovers"].size(), 2u);
  EXPECT_EQ(answers[0]["leftovers"][0]["app_name"], "a.vdi");
}

// The one-program scan with the leftover scan's engine: a vendor's key of
// another installed program keeps its folder, and the history is rewritten.
TEST(LeftoverScan, TheOneProgramScanWithThisEngine) {
  Profile p;
  p.programs = {{.display_name = "Acme Draw", .install_location = R"(C:\Program Files\Acme\Draw)"}};
  p.folder(p.roaming, L"Acme", 10);        // "acme" keys Acme Draw, still installed
  p.folder(p.roaming, L"Acme Photo", 10);  // the removed program's own
  p.folder(p.local, L"Photo", 10);
  AppLeftoverScan with;
  with.services = p.services();
  auto items = scan_app_leftovers("Acme Photo", R"(C:\Program Files\Acme\Photo)", with);
  std::vector<std::string> names;
  for (const auto& i : items) names.push_back(i.app_name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Acme Photo", "Photo"}));
  auto history = parse_install_history(read_text(p.data / k_install_history_file));
  ASSERT_TRUE(history);
  EXPECT_EQ(*history, (std::set<std::string>{"acme", "draw"}));
}

// A real installer: a scan while the program is installed records its
// folder keys; its uninstaller leaves its AppData folder, which the next scan
// lists once it is 8 days old.
TEST(LeftoverScan, AHistoryCandidateOfARealUninstall) {
  const fs::path setup = testing::k_shared / "qzlotrix_setup.exe";
  const fs::path install = testing::k_shared / "qzlotrix";
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Qzlotrix";
  const fs::path app_data = platform::roaming_app_data().value() / L"Qzlotrix";
  struct Cleanup {
    std::wstring key;
    fs::path app_data;
    ~Cleanup() {
      (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, key);
      testing::remove_fixture(app_data);
    }
  } cleanup{key, app_data};
  Profile p;
  auto services = p.services();
  services.registered_programs = nullptr;  // the real uninstall keys
  services.roaming_app_data = nullptr;     // the real Roaming, where the program keeps its data
  services.program_data = p.dir / "none";

  auto installed = platform::run_and_wait(setup, {});
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_EQ(*installed, 0u);
  ASSERT_TRUE(platform::RegKey::open(HKEY_LOCAL_MACHINE, key));
  auto first = run_leftover_scan(services, nullptr);
  EXPECT_FALSE(row(first, "Qzlotrix"));  // its program's own folder
  auto history = parse_install_history(read_text(p.data / k_install_history_file));
  ASSERT_TRUE(history);
  for (const char* name : {"qzlotrix", "leftovers", "marsolin-test"}) EXPECT_TRUE(history->contains(name)) << name;

  // Started as the program starts uninstallers, not in a job of ours: it
  // copies itself away and goes on in the background after its start exits.
  const auto uninstaller = install / "uninst.exe";
  auto uninstalled = platform::real_system_facts().start_process(
      uninstaller, platform::build_command_line(uninstaller.native(), {L"/S"}), 0);
  ASSERT_TRUE(uninstalled) << uninstalled.error();
  for (int i = 0; i < 1200 && platform::path_exists(install / "uninst.exe"); ++i) ::Sleep(100);
  ASSERT_FALSE(platform::path_exists(install / "uninst.exe"));
  // It leaves its registration too; the stale entry goes as the user would remove it.
  ASSERT_TRUE(platform::delete_key_tree(HKEY_LOCAL_MACHINE, key));
  ASSERT_TRUE(platform::path_exists(app_data));
  write_text(app_data / "cache.bin", std::string(k_mib, 'x'));
  age(app_data, k_eight_days);

  auto second = run_leftover_scan(services, nullptr);
  const auto* item = row(second, "Qzlotrix");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->confidence, 0.25f + 0.1f);
  EXPECT_EQ(item->detection_category, DetectionCategory::Suspicious);
  EXPECT_EQ(item->reasons, (std::vector<std::string>{"匹配已知安装路径但应用已卸载: Qzlotrix", "已 8 天未修改"}));
  EXPECT_EQ(item->source, LeftoverSource::RoamingAppData);
  EXPECT_FALSE(item->owner);
}

TEST(LeftoverScan, DaysSinceModified) {
  FixtureDir dir("lo-days");
  write_text(dir / "f", "x");
  age(dir / "f", k_eight_days);
  EXPECT_EQ(days_since_modified(dir / "f"), 8u);
  age(dir / "f", -2 * k_day);
  EXPECT_EQ(days_since_modified(dir / "f"), 0u);
  EXPECT_EQ(days_since_modified(dir / "missing"), 0u);
  ASSERT_TRUE(platform::make_dirs(dir / "target"));
  make_dir_link(dir / "target", dir / "link");
  age(dir / "target", 3 * k_day + 60);
  EXPECT_EQ(days_since_modified(dir / "link"), 3u);
}

}  // namespace
}  // namespace marsolin::scanner::leftovers
