#include "disk_health/drive_info.h"

#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "../support/fake_volumes.h"
#include "../support/scratch.h"

namespace marsolin::disk_health {
namespace {

using platform::VolumeNames;
using platform::VolumeSpace;
using test_support::FakeDrive;
using test_support::FakeVolumes;
using test_support::ScopedVariable;

constexpr std::uint64_t GB = 1000ull * 1000 * 1000;

TEST(LocalDrives, FixedDrivesOnlyInLetterOrderUnreadableOnesLeftOut) {
  ScopedVariable system_drive(L"SystemDrive", L"C:");
  FakeVolumes v;
  v.drives['C'] = {DRIVE_FIXED, VolumeSpace{10 * GB, 100 * GB, 25 * GB}, VolumeNames{"系统", "NTFS"}};
  v.drives['D'] = {DRIVE_CDROM, VolumeSpace{0, 4 * GB, 0}, VolumeNames{"DVD", "UDF"}};
  v.drives['E'] = {DRIVE_FIXED, VolumeSpace{1, 64 * GB, 48 * GB}, VolumeNames{"", "exFAT"}};
  v.drives['F'] = {DRIVE_FIXED, std::nullopt, VolumeNames{"gone", "NTFS"}};  // not ready
  v.drives['G'] = {DRIVE_FIXED, VolumeSpace{0, 0, 0}, std::nullopt};         // names unreadable
  v.drives['Z'] = {DRIVE_REMOTE, VolumeSpace{1, 2, 1}, VolumeNames{}};

  auto drives = get_local_drives(v);
  ASSERT_TRUE(drives) << drives.error();
  ASSERT_EQ(drives->size(), 3u);
  const auto& c = (*drives)[0];
  EXPECT_EQ(c.drive_letter, "C:");
  EXPECT_EQ(c.root_path, "C:\\");
  EXPECT_EQ(c.volume_name, "系统");
  EXPECT_EQ(c.total_space, 100 * GB);
  EXPECT_EQ(c.free_space, 25 * GB);  // the volume's free bytes, not the caller's 10
  EXPECT_EQ(c.used_space, 75 * GB);
  EXPECT_FLOAT_EQ(c.usage_percent, 75.0f);
  EXPECT_TRUE(c.is_system);
  EXPECT_TRUE(c.is_ntfs);

  const auto& e = (*drives)[1];
  EXPECT_EQ(e.drive_letter, "E:");
  EXPECT_EQ(e.volume_name, "");
  EXPECT_EQ(e.file_system, "exFAT");
  EXPECT_FALSE(e.is_ntfs);
  EXPECT_FALSE(e.is_system);
  EXPECT_FLOAT_EQ(e.usage_percent, 25.0f);

  const auto& g = (*drives)[2];
  EXPECT_EQ(g.drive_letter, "G:");
  EXPECT_EQ(g.file_system, "");
  EXPECT_EQ(g.usage_percent, 0.0f);  // nothing to divide by

  for (const auto& root : v.space_asked) EXPECT_NE(root, L"D:\\") << "an optical drive is not probed";
}

TEST(LocalDrives, NoDriveAtAllIsAnError) {
  FakeVolumes v;
  auto drives = get_local_drives(v);
  ASSERT_FALSE(drives);
  EXPECT_EQ(drives.error(), "无法读取本机磁盘分区列表");
}

TEST(ReadDriveInfo, FileSystemNamedNtfsInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"NTFS", true},   {"ntfs", true},   {"Ntfs", true}, {"FAT32", false},
      {"exFAT", false}, {"NTFS ", false}, {"", false},    {"ReFS", false},
  };
  for (const auto& [name, ntfs] : cases) {
    FakeVolumes v;
    v.drives['C'] = {DRIVE_FIXED, VolumeSpace{1, 2, 1}, VolumeNames{"", name}};
    auto d = read_drive_info(U'C', v);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->is_ntfs, ntfs) << name;
  }
}

TEST(ReadDriveInfo, SystemDriveFromTheEnvironment) {
  struct Case {
    std::optional<std::wstring> system_drive;
    char32_t drive;
    bool is_system;
  };
  const Case cases[] = {
      {L"c:\\", U'C', true}, {std::nullopt, U'C', true}, {L"D:", U'C', false},
      {L"D:", U'd', true},   {L"C:\\\\", U'C', true},    {L"C", U'C', false},  // no colon: no drive matches
  };
  for (const auto& c : cases) {
    ScopedVariable var(L"SystemDrive", c.system_drive);
    FakeVolumes v;
    v.drives['C'] = {};
    v.drives['D'] = {};
    auto d = read_drive_info(c.drive, v);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->is_system, c.is_system) << (c.system_drive ? "set" : "unset");
  }
}

TEST(ReadDriveInfo, Failures) {
  FakeVolumes v;
  v.drives['E'] = {DRIVE_FIXED, std::nullopt, VolumeNames{}};
  const std::pair<char32_t, std::string> cases[] = {
      {U'1', "无效的磁盘盘符: 1"},          {U'中', "无效的磁盘盘符: 中"},        {U':', "无效的磁盘盘符: :"},
      {U'e', "无法获取 E:\\ 磁盘容量信息"}, {U'Q', "无法获取 Q:\\ 磁盘容量信息"},
  };
  for (const auto& [c, text] : cases) {
    auto d = read_drive_info(c, v);
    ASSERT_FALSE(d) << text;
    EXPECT_EQ(d.error(), text);
  }
}

TEST(ReadDriveInfo, FreeAboveTotalGivesNoUsedSpace) {
  FakeVolumes v;
  v.drives['C'] = {DRIVE_FIXED, VolumeSpace{5, 10, 12}, VolumeNames{}};
  auto d = read_drive_info(U'C', v);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->used_space, 0u);
  EXPECT_EQ(d->usage_percent, 0.0f);
}

TEST(DiskInfo, OneDriveKeepsTheLetterAsPassedSystemDriveUsesTheColonForm) {
  ScopedVariable system_drive(L"SYSTEMDRIVE", L"d:");
  FakeVolumes v;
  v.drives['C'] = {DRIVE_FIXED, VolumeSpace{0, 400, 100}, VolumeNames{}};
  v.drives['D'] = {DRIVE_FIXED, VolumeSpace{0, 1000, 250}, VolumeNames{}};

  auto one = disk_info_for_drive(U'c', v);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->drive_letter, "c");
  EXPECT_EQ(one->free_space, 100u);
  EXPECT_FLOAT_EQ(one->usage_percent, 75.0f);

  auto system = get_disk_info(v);
  ASSERT_TRUE(system) << system.error();
  EXPECT_EQ(system->drive_letter, "D:");
  EXPECT_EQ(system->total_space, 1000u);
  EXPECT_EQ(system->used_space, 750u);

  auto bad = disk_info_for_drive(U'#', v);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "无效的磁盘盘符: #");
}

TEST(ParseDriveLetterArg, ArgumentThenSystemDriveThenC) {
  struct Case {
    std::optional<std::string> arg;
    std::optional<std::wstring> system_drive;
    std::optional<char> letter;  // nothing: the error
  };
  const Case cases[] = {
      {std::nullopt, L"D:", 'D'},
      {std::nullopt, std::nullopt, 'C'},
      {std::string(""), L"D:", std::nullopt},
      {" e:", L"D:", 'E'},
      {"1f", std::nullopt, 'F'},
      {"12:", L"D:", std::nullopt},
      {std::nullopt, L"::", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedVariable var(L"SystemDrive", c.system_drive);
    auto r = parse_drive_letter_arg(c.arg);
    if (c.letter) {
      ASSERT_TRUE(r) << c.arg.value_or("<absent>");
      EXPECT_EQ(*r, *c.letter);
    } else {
      ASSERT_FALSE(r) << c.arg.value_or("<absent>");
      EXPECT_EQ(r.error(), "无效的磁盘盘符");
    }
  }
}

TEST(DriveJson, FieldsInOrderAndSinglePrecisionPercent) {
  LocalDrive d{"E:", "E:\\", "数据", "NTFS", 3000, 1000, 2000, usage_percent(1000, 3000), false, true};
  EXPECT_EQ(Json(d).dump(),
            "{\"drive_letter\":\"E:\",\"root_path\":\"E:\\\\\",\"volume_name\":\"数据\",\"file_system\":\"NTFS\","
            "\"total_space\":3000,\"used_space\":1000,\"free_space\":2000,\"usage_percent\":33.333332,"
            "\"is_system\":false,\"is_ntfs\":true}");
  DiskInfo i{10, 1, 9, usage_percent(1, 10), "c"};
  EXPECT_EQ(Json(i).dump(),
            "{\"total_space\":10,\"used_space\":1,\"free_space\":9,\"usage_percent\":10.0,\"drive_letter\":\"c\"}");
}

TEST(RealVolumes, ThePrefixDriveCIsAFixedNtfsSystemDrive) {
  ScopedVariable system_drive(L"SystemDrive", L"C:");
  auto drives = get_local_drives();
  ASSERT_TRUE(drives) << drives.error();
  const LocalDrive* c = nullptr;
  for (const auto& d : *drives) {
    if (d.drive_letter == "C:") c = &d;
  }
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->is_system);
  EXPECT_TRUE(c->is_ntfs) << c->file_system;
  EXPECT_GT(c->total_space, 0u);
  EXPECT_EQ(c->used_space + c->free_space, c->total_space);
  for (const auto& d : *drives) EXPECT_EQ(d.root_path, d.drive_letter + "\\");
}

TEST(DiskCommands, AnswerThroughTheTable) {
  ScopedVariable system_drive(L"SYSTEMDRIVE", std::wstring(L"C:"));
  auto info = ipc::testing::call(ipc::command_table(), "get_disk_info");
  ASSERT_TRUE(info.reply && info.reply->ok) << ipc::testing::error_of(info);
  EXPECT_EQ(info.reply->value["drive_letter"], "C:");

  auto drives = ipc::testing::call(ipc::command_table(), "get_local_drives");
  ASSERT_TRUE(drives.reply && drives.reply->ok) << ipc::testing::error_of(drives);
  ASSERT_TRUE(drives.reply->value.is_array());
  ASSERT_FALSE(drives.reply->value.empty());
  EXPECT_EQ(drives.reply->value[0].size(), 10u);

  auto score = ipc::testing::call(ipc::command_table(), "get_health_score");
  ASSERT_TRUE(score.reply && score.reply->ok) << ipc::testing::error_of(score);
  std::vector<std::string> keys;
  for (const auto& [k, v] : score.reply->value.items()) keys.push_back(k);
  const std::vector<std::string> expected = {
      "score",           "disk_score",       "hibernation_score", "junk_score", "disk_free_percent",
      "has_hibernation", "hibernation_size", "junk_size"};
  EXPECT_EQ(keys, expected);
  const auto& v = score.reply->value;
  EXPECT_EQ(v["score"], v["disk_score"].get<int>() + v["hibernation_score"].get<int>() + v["junk_score"].get<int>());
}

}  // namespace
}  // namespace marsolin::disk_health
