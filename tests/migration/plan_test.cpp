// The migration plan over a fixture profile and made-up drives, with
// programs running under the names the table lists; the pre-move check and
// the ending of programs with Wine's own taskkill and a recording stand-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <limits>

#include "../hotspot/test_drive.h"
#include "../ipc/call.h"
#include "machine_folders.h"
#include "migration/plan.h"
#include "migration/protected_sources.h"
#include "migration/precheck.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sleeper.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/fake_volumes.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/stand_in.h"
#include "support/services_app.h"

namespace marsolin::migration {
namespace {

namespace fs = std::filesystem;
using ipc::testing::call;
using ipc::testing::error_of;
using marsolin::testing::FixtureDir;
using marsolin::testing::read_text;
using marsolin::testing::write_text;
using platform::VolumeNames;
using platform::VolumeSpace;
using test_support::FakeDrive;
using test_support::FakeVolumes;
using test_support::ScopedVariable;
using testing::Sleeper;

std::string text(const fs::path& p) { return platform::to_utf8(p.native()); }

FakeDrive fixed(std::uint64_t free) {
  return FakeDrive{DRIVE_FIXED, VolumeSpace{free, free * 2, free}, VolumeNames{"", "NTFS"}};
}

TEST(TargetDrive, MostFreeOtherThanTheSystemDrive) {
  ScopedVariable system_drive(L"SystemDrive", L"C:");
  struct Case {
    const char* what;
    std::map<char, FakeDrive> drives;
    std::optional<std::pair<std::string, std::uint64_t>> expected;
  };
  const Case cases[] = {
      {"only the system drive", {{'C', fixed(500)}}, std::nullopt},
      {"no drive list at all", {}, std::nullopt},
      {"equal free space: the highest letter", {{'C', fixed(900)}, {'D', fixed(70)}, {'E', fixed(70)}}, {{"E:", 70}}},
      {"most free wins", {{'C', fixed(900)}, {'D', fixed(80)}, {'E', fixed(70)}}, {{"D:", 80}}},
      {"not fixed, not taken",
       {{'C', fixed(9)}, {'D', FakeDrive{DRIVE_REMOVABLE, VolumeSpace{5, 9, 5}, VolumeNames{}}}},
       std::nullopt},
      {"unreadable drive left out",
       {{'C', fixed(9)}, {'D', FakeDrive{DRIVE_FIXED, std::nullopt, VolumeNames{}}}, {'F', fixed(3)}},
       {{"F:", 3}}},
  };
  for (const auto& c : cases) {
    FakeVolumes v;
    v.drives = c.drives;
    auto chosen = choose_target_drive(disk_health::get_local_drives(v));
    auto got =
        chosen ? std::optional<std::pair<std::string, std::uint64_t>>({chosen->letter, chosen->free}) : std::nullopt;
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(TargetDrive, RequiredSpaceIsElevenTenthsHeldAtTheTop) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(required_space(1'000'000), 1'100'000u);
  EXPECT_EQ(required_space(9), 9u);
  EXPECT_EQ(required_space(max / 11), max / 11 * 11 / 10);
  EXPECT_EQ(required_space(max / 11 + 1), max / 10);
  EXPECT_EQ(required_space(max), max / 10);
}

// Sum of the file sizes under a folder as Linux's find reports them.
std::uint64_t find_bytes(const fs::path& folder, const fs::path& scratch, bool follow = false) {
  fs::path out = scratch / L"find.txt";
  ::DeleteFileW(out.c_str());
  int code = marsolin::testing::run_host_program(
      "/bin/sh", {"-c",
                  std::string("find ") + (follow ? "-L " : "") +
                      "\"$1\" -type f -printf '%s\\n' | awk '{s+=$1} END {printf \"%d\", s}' > \"$2.tmp\" && mv "
                      "\"$2.tmp\" \"$2\"",
                  "sh", marsolin::testing::unix_path_of(folder), marsolin::testing::unix_path_of(out)});
  EXPECT_EQ(code, 0);
  for (int i = 0; i < 1000 && !platform::path_exists(out); ++i) ::Sleep(10);
  return std::stoull(read_text(out));
}

fs::path with_file(const fs::path& folder, std::size_t bytes) {
  write_text(folder / L"root.bin", std::string(bytes, 'r'));
  return folder;
}

class Plan : public ::testing::Test {
 protected:
  Plan() {
    volumes_ = std::make_shared<FakeVolumes>();
    volumes_->drives = {{'C', fixed(10)}, {'D', fixed(1ull << 40)}};
    auto services = test_support::services_with(facts_);
    services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture_.data(), [](data_dir::DataDirectory*) {});
    services.volumes = volumes_;
    app_ = std::make_shared<test_support::ServicesApp>(services);
  }
  Json plan() {
    auto answer = call(ipc::command_table(), "plan_migration", Json::object(), app_);
    EXPECT_TRUE(answer.reply && answer.reply->ok) << error_of(answer);
    return answer.reply ? answer.reply->value : Json();
  }
  const Json* candidate(const Json& plan, std::string_view name) {
    for (const auto& c : plan["candidates"]) {
      if (c["name"] == name) return &c;
    }
    return nullptr;
  }

  FixtureDir dir_{"plan"};
  fs::path profile_ = dir_ / L"Users" / L"me";
  ScopedVariable system_drive_{L"SystemDrive", L"C:"};
  ScopedVariable userprofile_{L"USERPROFILE", profile_.native()};
  ScopedVariable appdata_{L"APPDATA", (profile_ / L"AppData" / L"Roaming").native()};
  ScopedVariable local_{L"LOCALAPPDATA", (profile_ / L"AppData" / L"Local").native()};
  marsolin::testing::AppFixture fixture_{marsolin::testing::Distribution::portable_manifest, "plan-app"};
  test_support::FakeFacts facts_;
  std::shared_ptr<FakeVolumes> volumes_;
  std::shared_ptr<ipc::AppHandle> app_;
};

TEST_F(Plan, ExistingFoldersMeasuredTargetedAndBlocked) {
  write_text(profile_ / L"Documents" / L"WeChat Files" / L"wxid_1" / L"Msg" / L"a.db", std::string(3000, 'w'));
  write_text(profile_ / L"Documents" / L"WeChat Files" / L"b.jpg", std::string(1234, 'j'));
  write_text(profile_ / L"Documents" / L"notes.txt", std::string(77, 'n'));
  ASSERT_TRUE(platform::make_dirs(profile_ / L"Desktop"));  // empty: left out; Downloads missing: left out
  write_text(profile_ / L".vscode" / L"extensions" / L"ext" / L"package.json", std::string(500, 'e'));
  write_text(profile_ / L"AppData" / L"Roaming" / L"Code" / L"User" / L"settings.json", std::string(400, 's'));
  write_text(profile_ / L"AppData" / L"Local" / L"Google" / L"Chrome" / L"User Data" / L"Default" / L"Cache" / L"c",
             std::string(300, 'c'));
  // Custom folders: a drive's root, and a folder already replaced by a link.
  fs::path root_folder = with_file(dir_ / L"drive e", 10000);
  write_text(dir_ / L"drive e" / L"deep" / L"x.bin", std::string(999, 'x'));
  marsolin::testing::MappedDrive drive(root_folder);
  const std::string root = drive.root();
  write_text(dir_ / L"moved away" / L"m.bin", std::string(2000, 'm'));
  marsolin::testing::make_dir_link(dir_ / L"moved away", dir_ / L"linked");
  ASSERT_TRUE(platform::make_dirs(fixture_.data().current()));
  Json custom = Json::array({{{"id", "custom_1"}, {"name", root}, {"path", root}},
                             {{"id", "custom_2"}, {"name", "linked"}, {"path", text(dir_ / L"linked")}},
                             {{"id", "custom_3"}, {"name", "gone"}, {"path", text(dir_ / L"gone")}}});
  ASSERT_TRUE(platform::write_file(fixture_.data().current() / L"custom_folders.json", custom.dump()));

  Sleeper code(dir_ / L"bin" / L"Code.exe");
  Sleeper wechat(dir_ / L"bin" / L"WeChat.exe");
  Json p = plan();
  EXPECT_EQ(p["target_drive"], "D:");
  EXPECT_EQ(p["target_free"], 1ull << 40);
  std::vector<std::string> names;
  for (const auto& c : p["candidates"]) names.push_back(c["name"].get<std::string>());
  // Largest first.
  EXPECT_EQ(names, (std::vector<std::string>{root, "文档", "微信", "linked", "VS Code 扩展", "VS Code 用户数据",
                                             "Chrome 缓存"}));

  const std::pair<const char*, fs::path> measured[] = {
      {"微信", profile_ / L"Documents" / L"WeChat Files"},
      {"文档", profile_ / L"Documents"},
      {"VS Code 扩展", profile_ / L".vscode" / L"extensions"},
      {"VS Code 用户数据", profile_ / L"AppData" / L"Roaming" / L"Code" / L"User"},
      {root.c_str(), root_folder},
  };
  for (const auto& [name, folder] : measured) {
    const Json* c = candidate(p, name);
    ASSERT_TRUE(c) << name;
    EXPECT_EQ((*c)["size"].get<std::uint64_t>(), find_bytes(folder, dir_.path())) << name;
  }
  EXPECT_EQ((*candidate(p, "linked"))["size"].get<std::uint64_t>(), find_bytes(dir_ / L"linked", dir_.path(), true));

  const Json& wechat_row = *candidate(p, "微信");
  EXPECT_EQ(wechat_row.dump(), Json({{"name", "微信"},
                                     {"source", text(profile_ / L"Documents" / L"WeChat Files")},
                                     {"size", 4234},
                                     {"can_migrate", false},
                                     {"blocked_reason", "微信 正在运行，无法迁移"},
                                     {"blocking_processes", {"WeChat.exe"}},
                                     {"target", "D:\\AppData\\WeChat Files"}})
                                   .dump());
  for (const char* vscode : {"VS Code 扩展", "VS Code 用户数据"}) {
    EXPECT_EQ((*candidate(p, vscode))["blocked_reason"], std::string(vscode) + " 里有程序正在运行，文件被占用");
    EXPECT_EQ((*candidate(p, vscode))["blocking_processes"], Json::array({"Code.exe"}));
  }
  EXPECT_EQ((*candidate(p, "Chrome 缓存"))["blocked_reason"], "Chrome 的更新服务会替换掉搬迁链接，且扩展签名会失效");
  EXPECT_EQ((*candidate(p, "linked"))["blocked_reason"], "这个目录已经迁移过了");
  const Json& documents = *candidate(p, "文档");
  EXPECT_EQ(documents["can_migrate"], true);
  EXPECT_EQ(documents["blocked_reason"], nullptr);
  EXPECT_EQ(documents["target"], "D:\\AppData\\Documents");
  EXPECT_EQ((*candidate(p, root))["target"], "D:\\AppData\\");
  EXPECT_EQ((*candidate(p, root))["can_migrate"], true);
}

TEST_F(Plan, SpaceAndDriveChecksComeFirst) {
  write_text(profile_ / L"Downloads" / L"big.bin", std::string(1'000'000, 'b'));
  volumes_->drives['D'] = fixed(1'099'999);
  EXPECT_EQ((*candidate(plan(), "下载"))["blocked_reason"], "目标盘空间不够（需要源目录的 1.1 倍）");
  volumes_->drives['D'] = fixed(1'100'000);
  EXPECT_EQ((*candidate(plan(), "下载"))["can_migrate"], true);

  volumes_->drives.erase('D');
  Json p = plan();
  EXPECT_EQ(p["target_drive"], nullptr);
  EXPECT_EQ(p["target_free"], 0);
  ASSERT_FALSE(p["candidates"].empty());
  for (const auto& c : p["candidates"]) {
    EXPECT_EQ(c["blocked_reason"], "没有找到第二个磁盘，先接一块硬盘或分个区");
    EXPECT_EQ(c["target"], "");
  }
}

// The list file is the user's to edit: each entry is judged again as an
// added one is, shown not movable with the reason, and the move refuses it
// before anything is made.
TEST_F(Plan, AHandEditedListIsJudgedAgain) {
  testing::MachineFolders machine(L"plan");
  const fs::path program = machine.make(L"C:\\Program Files", L"App");
  const fs::path user_registered = machine.make(L"C:\\ProgramData", L"UserVendor");
  const fs::path machine_registered = machine.make(L"C:\\ProgramData", L"MachineVendor");
  const fs::path windows = machine.make(L"C:\\Windows\\Temp", L"Cache");
  ASSERT_EQ(machine.register_in(L"HKEY_CURRENT_USER", user_registered, dir_.path()), 0);
  ASSERT_EQ(machine.register_in(L"HKEY_LOCAL_MACHINE", machine_registered, dir_.path()), 0);
  const fs::path own = with_file(dir_ / L"own", 100);
  Json custom = Json::array();
  for (const auto& [id, folder] :
       std::initializer_list<std::pair<const char*, fs::path>>{{"custom_1", program},
                                                               {"custom_2", user_registered},
                                                               {"custom_3", machine_registered},
                                                               {"custom_4", windows},
                                                               {"custom_5", profile_},
                                                               {"custom_6", own}}) {
    custom.push_back({{"id", id}, {"name", id}, {"path", text(folder)}});
  }
  write_text(profile_ / L"Documents" / L"d.txt", "d");
  ASSERT_TRUE(platform::make_dirs(fixture_.data().current()));
  ASSERT_TRUE(platform::write_file(fixture_.data().current() / L"custom_folders.json", custom.dump()));

  Json p = plan();
  const std::string machine_refusal(k_machine_place_refusal);
  const std::pair<const char*, Json> expected[] = {
      {"custom_1", machine_refusal},
      {"custom_2", machine_refusal},
      {"custom_3", nullptr},
      {"custom_4", "这是 Windows 系统目录，搬走会导致系统无法正常运行"},
      {"custom_5", "这是用户主目录，请选择它下面的具体文件夹"},
      {"custom_6", nullptr},
  };
  for (const auto& [name, reason] : expected) {
    const Json* c = candidate(p, name);
    ASSERT_TRUE(c) << name;
    EXPECT_EQ((*c)["blocked_reason"], reason) << name;
    EXPECT_EQ((*c)["can_migrate"], reason.is_null()) << name;
  }

  for (const auto& refused : {program, user_registered}) {
    const fs::path target = dir_ / L"other drive" / refused.filename();
    auto answer = call(ipc::command_table(), "migrate_directory",
                       Json{{"source", text(refused)}, {"target", text(target)}}, app_);
    EXPECT_EQ(error_of(answer), machine_refusal + "：" + text(refused));
    EXPECT_FALSE(platform::path_exists(target.parent_path())) << "nothing is made before the refusal";
    EXPECT_TRUE(platform::path_exists(refused / L"app.bin"));
  }
}

TEST_F(Plan, NoProfileNoPlan) {
  ScopedVariable gone(L"USERPROFILE", std::nullopt);
  EXPECT_EQ(error_of(call(ipc::command_table(), "plan_migration", Json::object(), app_)), "无法定位当前用户目录");
}

// ---- the pre-move check and ending programs ---------------------------

TEST(Precheck, GoneMovedAndHeldFolders) {
  FixtureDir dir("precheck");
  write_text(dir / L"plain" / L"a.txt", "a");
  write_text(dir / L"target" / L"t.txt", "t");
  marsolin::testing::make_dir_link(dir / L"target", dir / L"moved");
  write_text(dir / L"vanished" / L"v.txt", "v");
  marsolin::testing::make_dir_link(dir / L"vanished", dir / L"dangling");
  test_support::remove_tree(dir / L"vanished");
  auto check = [&](const fs::path& p) {
    auto answer = call(ipc::command_table(), "check_migration_source", Json{{"source", text(p)}});
    EXPECT_TRUE(answer.reply && answer.reply->ok);
    return answer.reply ? answer.reply->value.dump() : "";
  };
  const std::string gone =
      R"({"ready":false,"blocking_processes":[],"reason":"这个目录不存在了，可能已经被清理或移动"})";
  EXPECT_EQ(check(dir / L"nowhere"), gone);
  EXPECT_EQ(check(dir / L"dangling"), gone);
  EXPECT_EQ(check(dir / L"moved"), R"({"ready":false,"blocking_processes":[],"reason":"这个目录已经迁移过了"})");
  EXPECT_EQ(check(dir / L"plain"), R"({"ready":true,"blocking_processes":[],"reason":null})");
  {
    Sleeper weixin(dir / L"bin" / L"weixin.exe");
    const std::string held =
        R"({"ready":false,"blocking_processes":["Weixin.exe"],"reason":"Weixin.exe 正在运行，无法迁移"})";
    EXPECT_EQ(check(dir / L"plain"), held);
    EXPECT_EQ(check(dir / L"target"), held) << "any source is blocked";
  }
  EXPECT_EQ(check(dir / L"plain"), R"({"ready":true,"blocking_processes":[],"reason":null})");
}

class EndProcesses : public ::testing::Test {
 protected:
  EndProcesses() {
    auto services = test_support::services_with(facts_);
    app_ = std::make_shared<test_support::ServicesApp>(services);
  }
  ipc::testing::Answer end(const std::vector<std::string>& names, std::shared_ptr<ipc::AppHandle> app = nullptr) {
    return call(ipc::command_table(), "end_blocking_processes", Json{{"names", names}}, app ? app : app_);
  }
  test_support::FakeFacts facts_;
  std::shared_ptr<ipc::AppHandle> app_;  // the system's own taskkill
};

TEST_F(EndProcesses, EndsTheChatProgramsThatRunAndReportsTheOthers) {
  FixtureDir dir("end");
  Sleeper a(dir / L"bin" / L"qqnt.exe");
  Sleeper b(dir / L"bin2" / L"QQNT.exe");
  ASSERT_TRUE(a.running() && b.running());
  auto one = end({"  QQNT.exe ", "Weixin.exe"});
  ASSERT_TRUE(one.reply && one.reply->ok) << error_of(one);
  EXPECT_EQ(one.reply->value, 1) << "a name counts once, however many processes bear it";
  for (int i = 0; i < 500 && (a.running() || b.running()); ++i) ::Sleep(10);
  EXPECT_FALSE(a.running());
  EXPECT_FALSE(b.running());

  EXPECT_EQ(error_of(end({"Weixin.exe", "qqnt.exe"})), "Weixin.exe: 没有正在运行的进程；qqnt.exe: 没有正在运行的进程");
}

TEST_F(EndProcesses, OnlyTheChatProgramsOfThePrecheckAndNeverThroughTaskkill) {
  test_support::StandInTools tools(L"end-stand-in");
  tools.install(L"taskkill", "record taskkill.calls\nexit 0\n");
  tools.install(L"whoami", "record whoami.calls\nout-text Mandatory Label\\High,Label\r\nexit 0\n");
  auto services = test_support::services_with(facts_);
  services.tools = std::shared_ptr<const platform::ToolLookup>(&tools.lookup(), [](const platform::ToolLookup*) {});
  auto app = std::make_shared<test_support::ServicesApp>(services);

  auto empty = end({}, app);
  ASSERT_TRUE(empty.reply && empty.reply->ok);
  EXPECT_EQ(empty.reply->value, 0);
  EXPECT_FALSE(platform::path_exists(tools.file(L"whoami.calls"))) << "an empty list starts nothing";

  auto blank = end({"", "   ", "\t"}, app);
  ASSERT_TRUE(blank.reply && blank.reply->ok);
  EXPECT_EQ(blank.reply->value, 0);
  EXPECT_NE(tools.read(L"whoami.calls").find("\"/groups\", \"/fo\", \"csv\", \"/nh\""), std::string::npos);

  FixtureDir dir("end-other");
  Sleeper other(dir / L"bin" / L"marsolin-end-other.exe");
  for (const char* bad : {"*", "*.exe", "QQ*.exe", "marsolin-end-other.exe", "svchost.exe", "C:\\bin\\QQ.exe",
                          "QQ.exe.exe", "QQ", "WeChat.exe:x", "\"QQ.exe\""}) {
    EXPECT_EQ(error_of(end({bad}, app)), std::string(bad) + ": 不是迁移前检查报告的程序，未结束");
  }
  EXPECT_TRUE(other.running());

  Sleeper chat(dir / L"bin" / L"WeChat.exe");
  auto mixed = end({"marsolin-end-other.exe", "wechat.EXE"}, app);
  ASSERT_TRUE(mixed.reply && mixed.reply->ok) << error_of(mixed);
  EXPECT_EQ(mixed.reply->value, 1);
  for (int i = 0; i < 500 && chat.running(); ++i) ::Sleep(10);
  EXPECT_FALSE(chat.running());
  EXPECT_TRUE(other.running());
  EXPECT_FALSE(platform::path_exists(tools.file(L"taskkill.calls")));
}

}  // namespace
}  // namespace marsolin::migration
