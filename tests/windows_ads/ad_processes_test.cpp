// Advertising processes: copies of the stand-in program sleeping under the
// table's names, scanned and ended for real.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>

#include "../ipc/call.h"
#include "ipc/dispatcher.h"
#include "platform/child_process.h"
#include "support/scratch.h"
#include "support/stand_in.h"
#include "system_slim/ad_processes.h"

namespace marsolin::system_slim {
namespace {

// Sleepers in a job that ends them with the test.
class Sleepers {
 public:
  Sleepers() : job_(::CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }
  // Starts a copy named `name` that sleeps a minute (or runs `script`);
  // answers it. One outside the job is gone once it ends and its handle closes.
  platform::StartedProcess& start(const std::wstring& name, const char* script = "sleep 60000\n", bool in_job = true) {
    auto exe = scratch_ / name;
    if (!std::filesystem::exists(exe)) {
      std::filesystem::copy_file(test_support::stand_in_program(), exe);
      std::ofstream(exe.parent_path() / (exe.stem().wstring() + L".stand-in")) << script;
    }
    auto started = platform::start_in_job(exe, {}, in_job ? job_.get() : nullptr);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    processes_.push_back(std::move(*started));
    return processes_.back();
  }
  // Entries of the scan that are these sleepers.
  std::vector<AdProcessEntry> scanned() const {
    std::vector<AdProcessEntry> mine;
    for (auto& e : scan_ad_processes()) {
      bool ours = std::any_of(processes_.begin(), processes_.end(), [&](auto& p) { return p.id == e.pid; });
      if (ours) mine.push_back(e);
    }
    return mine;
  }

 private:
  test_support::ScratchFolder scratch_{L"ad-processes"};
  platform::unique_handle job_;
  std::list<platform::StartedProcess> processes_;  // references stay valid
};

DWORD wait_exit(const platform::StartedProcess& p, DWORD ms) {
  if (::WaitForSingleObject(p.process.get(), ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = 0;
  ::GetExitCodeProcess(p.process.get(), &code);
  return code;
}

TEST(AdProcessTable, MatchesTheFirstRowWhoseFragmentLiesInTheLowerCasedName) {
  struct Case {
    const char* name;
    const char* vendor;  // nullptr: no row
  } cases[] = {
      {"QQPCTray.exe", "腾讯电脑管家"}, {"WPSOfficeUpdate.exe", "WPS Office"},
      {"wpsupdate.exe", "WPS Office"},  {"xhao123x.exe", "hao123 导航"},
      {"MyDouYinHelper.exe", "抖音"},   {"360Tray.exe", "360 安全卫士"},
      {"notepad.exe", nullptr},         {"wps.exe", nullptr},
  };
  for (const auto& c : cases) {
    const AdProcessDef* row = match_ad_process(c.name);
    if (!c.vendor) {
      EXPECT_EQ(row, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->vendor, c.vendor) << c.name;
  }
  EXPECT_EQ(match_ad_process("WPSOfficeUpdate.exe")->pattern, "wpsofficeupdate");
  EXPECT_EQ(match_ad_process("wpsupdate.exe")->pattern, "wpsupdate");
}

TEST(AdProcessTable, OnlyAdjacentEqualNamesAreDropped) {
  // A, B, A of one vendor stays three; a run of one name folds to its first.
  auto entries = ad_process_entries({{10, "wpsupdate.exe"},
                                     {11, "WPSOfficeUpdate.exe"},
                                     {12, "WPSUPDATE.EXE"},
                                     {20, "QQPCTray.exe"},
                                     {21, "qqpctray.EXE"}});
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].pid, 10u);
  EXPECT_EQ(entries[1].pid, 11u);
  EXPECT_EQ(entries[2].pid, 12u);
  EXPECT_EQ(entries[3].pid, 20u);
}

TEST(AdProcesses, ScanFindsRunningSleepersByTheTablesRules) {
  Sleepers s;
  auto qq = s.start(L"QQPCTray.exe").id;
  auto office = s.start(L"WPSOfficeUpdate.exe").id;
  auto hao = s.start(L"xhao123x.exe").id;
  auto twin1 = s.start(L"360tray.exe").id;
  auto twin2 = s.start(L"360tray.exe").id;
  s.start(L"harmless.exe");

  auto entries = s.scanned();
  ASSERT_EQ(entries.size(), 4u);
  // Vendor byte order: "360 …" < "WPS …" < "hao123 …" < the Chinese names.
  EXPECT_EQ(entries[0].vendor, "360 安全卫士");
  EXPECT_TRUE(entries[0].pid == twin1 || entries[0].pid == twin2);
  EXPECT_EQ(entries[1].pid, office);
  EXPECT_EQ(entries[1].vendor, "WPS Office");
  EXPECT_EQ(entries[1].note, "WPS 的更新组件，会定时弹窗");
  EXPECT_EQ(entries[2].pid, hao);
  EXPECT_EQ(entries[3].pid, qq);
  EXPECT_EQ(entries[3].name, "QQPCTray.exe");
  EXPECT_EQ(entries[3].vendor, "腾讯电脑管家");

  auto a = ipc::testing::call(ipc::command_table(), "scan_ad_processes_cmd");
  ASSERT_TRUE(a.reply && a.reply->ok);
  auto it = std::find_if(a.reply->value.begin(), a.reply->value.end(), [&](const Json& e) { return e["pid"] == qq; });
  ASSERT_NE(it, a.reply->value.end());
  EXPECT_EQ(it->dump(), R"({"pid":)" + std::to_string(qq) +
                            R"(,"name":"QQPCTray.exe","vendor":"腾讯电脑管家","kind":"推广组件","note":)"
                            R"("腾讯电脑管家的托盘推广进程，不装管家就不会有","how_to_disable":)"
                            R"("电脑管家 → 设置 → 常规 → 关掉「软件推荐」「弹窗提醒」"})");
}

TEST(AdProcesses, KillEndsOnlyAListedProcess) {
  Sleepers s;
  auto& listed = s.start(L"wpsupdate.exe");
  auto& other = s.start(L"harmless.exe");
  auto kill = [](std::uint32_t pid) {
    return ipc::testing::call(ipc::command_table(), "kill_ad_process", {{"pid", pid}});
  };

  auto refused = kill(other.id);
  EXPECT_EQ(ipc::testing::error_of(refused), "该进程不在广告进程列表中，未结束");
  EXPECT_EQ(wait_exit(other, 300), STILL_ACTIVE);

  auto ended = kill(listed.id);
  ASSERT_TRUE(ended.reply && ended.reply->ok) << ipc::testing::error_of(ended);
  EXPECT_EQ(ended.reply->value, Json());
  EXPECT_EQ(wait_exit(listed, 10000), 1u);

  EXPECT_EQ(ipc::testing::error_of(kill(0)), "无效的进程 ID");
  // Once a process has ended and nothing holds it, its id opens nothing.
  auto& ended_alone = s.start(L"bddownloader.exe", "exit 0\n", false);
  ASSERT_EQ(wait_exit(ended_alone, 10000), 0u);
  std::uint32_t gone = ended_alone.id;
  ended_alone.process.reset();
  EXPECT_EQ(ipc::testing::error_of(kill(gone)), "没有权限结束这个进程，可能需要管理员身份");
}

}  // namespace
}  // namespace marsolin::system_slim
