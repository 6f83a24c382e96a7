#include "health_score/health_score.h"

#include <gtest/gtest.h>

#include "../support/fake_volumes.h"
#include "../support/scratch.h"
#include "health_score/scoring.h"

namespace marsolin::health_score {
namespace {

namespace fs = std::filesystem;
using platform::VolumeSpace;
using test_support::FakeDrive;
using test_support::FakeVolumes;
using test_support::make_sized_file;
using test_support::ScopedVariable;
using test_support::ScratchFolder;

// Every source the score reads points into a scratch folder: empty Temp
// folders, no hibernation file, no recycle bin, drive C half free.
class HealthScoreTest : public ::testing::Test {
 protected:
  HealthScoreTest() {
    for (const wchar_t* dir :
         {L"temp", L"tmp", L"profile\\AppData\\Local\\Temp", L"windows\\Temp", L"windows\\Prefetch"}) {
      fs::create_directories(fx / dir);
    }
    volumes.drives['C'] = FakeDrive{DRIVE_FIXED, VolumeSpace{50, 100, 50}, platform::VolumeNames{}};
  }

  HealthSources sources() { return {&volumes, fx / L"hiberfil.sys", fx / L"$Recycle.Bin"}; }
  HealthScore compute() { return compute_health_score(sources()); }

  ScratchFolder fx{L"health_score"};
  FakeVolumes volumes;
  ScopedVariable temp{L"TEMP", (fx / L"temp").native()};
  ScopedVariable tmp{L"TMP", (fx / L"tmp").native()};
  ScopedVariable profile{L"USERPROFILE", (fx / L"profile").native()};
  ScopedVariable system_root{L"SystemRoot", (fx / L"windows").native()};
  ScopedVariable system_drive{L"SYSTEMDRIVE", std::wstring(L"C:")};
};

TEST_F(HealthScoreTest, DiskScoreFromTheCallersFreeShare) {
  struct Case {
    std::optional<VolumeSpace> space;
    std::uint32_t score;
    double percent;
  };
  constexpr std::uint64_t T = 10'000'000'000'000;  // 10 TB, so hundredths of a percent are whole bytes
  const Case cases[] = {
      {VolumeSpace{T, T, T}, 40, 100.0},
      {VolumeSpace{3000'000'000'000, T, 0}, 40, 30.0},  // the volume's own free bytes play no part
      {VolumeSpace{2999'000'000'000, T, T}, 39, 29.99},
      {VolumeSpace{2000'000'000'000, T, T}, 30, 20.0},
      {VolumeSpace{1550'000'000'000, T, T}, 25, 15.5},
      {VolumeSpace{1000'000'000'000, T, T}, 20, 10.0},
      {VolumeSpace{999'000'000'000, T, T}, 19, 9.99},
      {VolumeSpace{500'000'000'000, T, T}, 10, 5.0},
      {VolumeSpace{499'000'000'000, T, T}, 9, 4.99},
      {VolumeSpace{0, T, T}, 0, 0.0},
      {VolumeSpace{5, 0, 5}, 20, 50.0},  // no total to divide by
      {std::nullopt, 20, 50.0},          // the drive cannot be queried
  };
  for (const auto& c : cases) {
    volumes.drives['C'].space = c.space;
    auto s = compute();
    EXPECT_EQ(s.disk_score, c.score) << c.percent;
    EXPECT_DOUBLE_EQ(s.disk_free_percent, c.percent);
  }
}

TEST_F(HealthScoreTest, HibernationFileBySize) {
  struct Case {
    std::optional<std::uint64_t> size;  // nothing: no file
    std::uint32_t score;
  };
  const Case cases[] = {
      {std::nullopt, 30},  {0, 20},         {4 * k_gib - 1, 20},  {4 * k_gib, 15},
      {6'400'000'000, 15}, {8 * k_gib, 10}, {16 * k_gib - 1, 10}, {16 * k_gib, 5},
  };
  for (const auto& c : cases) {
    test_support::remove_tree(fx / L"hiberfil.sys");
    if (c.size) {
      ASSERT_TRUE(make_sized_file(fx / L"hiberfil.sys", *c.size));
    }
    auto s = compute();
    EXPECT_EQ(s.hibernation_score, c.score) << c.size.value_or(0);
    EXPECT_EQ(s.has_hibernation, c.size.has_value());
    EXPECT_EQ(s.hibernation_size, c.size.value_or(0));
  }
}

TEST_F(HealthScoreTest, JunkIsFilesOneLevelDeepInFiveFoldersPlusTheRecycleBin) {
  ASSERT_TRUE(make_sized_file(fx / L"temp\\a.tmp", 1000));
  ASSERT_TRUE(make_sized_file(fx / L"tmp\\b.tmp", 2000));
  ASSERT_TRUE(make_sized_file(fx / L"profile\\AppData\\Local\\Temp\\c.tmp", 4000));
  ASSERT_TRUE(make_sized_file(fx / L"windows\\Temp\\d.tmp", 8000));
  ASSERT_TRUE(make_sized_file(fx / L"windows\\Prefetch\\E.pf", 16000));
  ASSERT_TRUE(make_sized_file(fx / L"temp\\nested\\deep.bin", 3 * k_gib));  // sub-folders count nothing
  EXPECT_EQ(compute().junk_size, 31000u);

  fs::create_directories(fx / L"$Recycle.Bin");
  auto s = compute();
  EXPECT_EQ(s.junk_size, 31000u + 100 * k_mib);
  EXPECT_EQ(s.junk_score, 30u);
}

TEST_F(HealthScoreTest, OneTempFolderNamedThreeWaysCountsOnce) {
  const fs::path real = fx / L"profile\\AppData\\Local\\Temp";
  ASSERT_TRUE(make_sized_file(real / L"big.tmp", 300 * k_mib));
  ASSERT_TRUE(make_sized_file(real / L"cache\\inner.bin", 2 * k_gib));

  // TEMP as the short 8.3 form in upper case, TMP in lower case with a
  // trailing separator: three texts, one folder.
  wchar_t short_form[MAX_PATH] = {};
  ASSERT_GT(::GetShortPathNameW(real.c_str(), short_form, MAX_PATH), 0u);
  std::wstring upper = short_form;
  for (auto& ch : upper) ch = static_cast<wchar_t>(::towupper(ch));
  std::wstring lower = real.native() + L"\\";
  for (auto& ch : lower) ch = static_cast<wchar_t>(::towlower(ch));
  ASSERT_NE(upper, real.native());
  ScopedVariable t(L"TEMP", upper);
  ScopedVariable m(L"TMP", lower);

  auto s = compute();
  EXPECT_EQ(s.junk_size, 300 * k_mib);
  EXPECT_EQ(s.junk_score, 30u);
  fs::create_directories(fx / L"$Recycle.Bin");
  EXPECT_EQ(compute().junk_size, 400 * k_mib);
}

TEST_F(HealthScoreTest, TempReachedThroughALinkIsListedButALinkInsideIsNotEntered) {
  // Made on the Linux side by links.sh: temp_link -> real_temp, which holds
  // a.bin (1000), b.bin (2000), sub\c.bin (5000) and linked_dir -> a folder
  // with 7000 bytes.
  const fs::path base = L"C:\\marsolin-fixtures\\health_score";
  ASSERT_TRUE(fs::exists(base / L"temp_link\\a.bin")) << "links.sh setup did not run";
  ScopedVariable t(L"TEMP", (base / L"temp_link").native());
  EXPECT_EQ(compute().junk_size, 3000u);
  // The link and the folder it leads to are one folder.
  ScopedVariable m(L"TMP", (base / L"real_temp").native());
  EXPECT_EQ(compute().junk_size, 3000u);
}

TEST_F(HealthScoreTest, UnsetVariables) {
  ScopedVariable t(L"TEMP", std::nullopt);
  ScopedVariable m(L"TMP", std::nullopt);
  ScopedVariable p(L"USERPROFILE", std::nullopt);
  ScopedVariable r(L"SystemRoot", std::nullopt);
  const std::vector<fs::path> expected = {L"\\AppData\\Local\\Temp", L"C:\\Windows\\Temp", L"C:\\Windows\\Prefetch"};
  EXPECT_EQ(junk_folders(), expected);
}

TEST_F(HealthScoreTest, BestAndWorst) {
  volumes.drives['C'].space = VolumeSpace{30, 100, 30};
  auto best = compute();
  EXPECT_EQ(best.score, 100u);

  volumes.drives['C'].space = VolumeSpace{0, 100, 0};
  ASSERT_TRUE(make_sized_file(fx / L"hiberfil.sys", 16 * k_gib));
  ASSERT_TRUE(make_sized_file(fx / L"temp\\huge.tmp", 10 * k_gib));
  auto worst = compute();
  EXPECT_EQ(worst.disk_score, 0u);
  EXPECT_EQ(worst.hibernation_score, 5u);
  EXPECT_EQ(worst.junk_score, 5u);
  EXPECT_EQ(worst.score, 10u);
}

TEST(JunkScore, Thresholds) {
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 30},         {500 * k_mib - 1, 30}, {500 * k_mib, 25}, {k_gib, 20}, {2 * k_gib, 15}, {5 * k_gib - 1, 15},
      {5 * k_gib, 10}, {10 * k_gib, 5},       {~0ull, 5},
  };
  for (const auto& [size, score] : cases) EXPECT_EQ(junk_score(size), score) << size;
}

// The real places on drive C of the prefix, with the system drive elsewhere:
// space comes from the system drive, the hibernation file and the bin from C.
TEST(HealthScoreOnDriveC, SystemDriveDStillLooksForTheHibernationFileOnC) {
  ScratchFolder fx(L"health_score_c");
  fs::create_directories(fx / L"empty");
  ScopedVariable t(L"TEMP", (fx / L"empty").native());
  ScopedVariable m(L"TMP", std::nullopt);
  ScopedVariable p(L"USERPROFILE", (fx / L"empty").native());
  ScopedVariable r(L"SystemRoot", (fx / L"empty").native());
  ScopedVariable d(L"SYSTEMDRIVE", std::wstring(L"D:"));
  // Every test that writes this file holds the ctest lock "hibernation_file":
  // one found here was left by a run that crashed, and is replaced.
  const fs::path hiberfil = L"C:\\hiberfil.sys";
  ASSERT_TRUE(make_sized_file(hiberfil, 4 * k_gib));
  struct Remove {
    fs::path p;
    ~Remove() { ::DeleteFileW(p.c_str()); }
  } remove{hiberfil};
  // A bin on C with one item of our own, under a user of our own: other test
  // programs add and remove C:\$Recycle.Bin, but never while it holds this.
  const fs::path bin = L"C:\\$Recycle.Bin";
  const fs::path user = bin / (L"S-1-5-21-9-9-9-" + std::to_wstring(::GetCurrentProcessId()));
  ASSERT_TRUE(make_sized_file(user / L"$RHEALTH.bin", 3 * k_mib));
  struct RemoveBin {
    fs::path bin, user;
    ~RemoveBin() {
      test_support::remove_tree(user);
      ::RemoveDirectoryW(bin.c_str());  // only when no other test still uses it
    }
  } remove_bin{bin, user};

  FakeVolumes volumes;
  volumes.drives['C'] = FakeDrive{DRIVE_FIXED, VolumeSpace{1, 100, 1}, platform::VolumeNames{}};
  volumes.drives['D'] = FakeDrive{DRIVE_FIXED, VolumeSpace{30, 100, 30}, platform::VolumeNames{}};
  HealthSources sources;
  sources.volumes = &volumes;
  auto s = compute_health_score(sources);

  EXPECT_EQ(volumes.space_asked, std::vector<std::wstring>{L"D:\\"});
  EXPECT_EQ(s.disk_score, 40u);
  EXPECT_TRUE(s.has_hibernation);
  EXPECT_EQ(s.hibernation_size, 4 * k_gib);
  EXPECT_EQ(s.hibernation_score, 15u);
  // The bin counts as its allowance, unopened: the 3 MiB item adds nothing.
  EXPECT_EQ(s.junk_size, 100 * k_mib);
  EXPECT_EQ(Json(s).dump(),
            "{\"score\":85,\"disk_score\":40,\"hibernation_score\":15,\"junk_score\":30,\"disk_free_percent\":30.0,"
            "\"has_hibernation\":true,\"hibernation_size\":4294967296,\"junk_size\":104857600}");
}

}  // namespace
}  // namespace marsolin::health_score
