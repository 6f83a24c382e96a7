// The volume-cache handlers on Wine's own registry: keys made with reg.exe
// under a branch of the test's own, cleanmgr played by the stand-in, which
// records its arguments and every handler's saved selection when it runs.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "platform/child_process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/fake_volumes.h"
#include "support/stand_in.h"
#include "system_slim/volume_cache.h"
#include "system_slim/volume_cache_tiers.h"

namespace marsolin::system_slim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Free space that changes once cleanmgr has run (its record file exists).
class ChangingVolumes final : public platform::VolumeProbe {
 public:
  test_support::FakeVolumes fake;
  std::filesystem::path ran;
  std::uint64_t before = 5'000'000, after = 5'000'000;

  std::uint32_t logical_drives() override { return fake.logical_drives(); }
  unsigned drive_type(const std::wstring& root) override { return fake.drive_type(root); }
  Result<platform::VolumeSpace> space(const std::wstring& root) override {
    auto s = fake.space(root);
    if (!s) return s;
    std::error_code ec;
    s->total_free = std::filesystem::exists(ran, ec) ? after : before;
    s->free_to_caller = s->total_free / 2;  // the volume's figure counts, not the caller's
    return s;
  }
  std::optional<platform::VolumeNames> names(const std::wstring& root) override { return fake.names(root); }
};

class VolumeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = L"Software\\MarsolinTests\\VolumeCaches-" + std::to_wstring(::GetCurrentProcessId());
    (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, key_);
    volumes_.fake.drives['C'] = {};
    volumes_.ran = tools_.file(L"cleanmgr.calls");
    tools_.install(L"cleanmgr", "record cleanmgr.calls\nreg-values " + platform::to_utf8(L"HKLM\\" + key_) +
                                    " StateFlags9500 cleanmgr.values\n");
  }
  void TearDown() override {
    for (const auto& denied : denied_) set_security(denied, "D:(A;;KA;;;WD)");
    (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, key_);
  }

  // reg.exe add under the test's key; `handler` empty: the key itself.
  void reg_add(const std::wstring& handler, std::vector<std::wstring> more = {}) {
    std::vector<std::wstring> args{L"add", L"HKLM\\" + key_ + (handler.empty() ? L"" : L"\\" + handler)};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(L"/f");
    auto reg = platform::system_tool(L"reg.exe");
    ASSERT_TRUE(reg);
    auto code = platform::run_and_wait(*reg, args);
    ASSERT_TRUE(code) << code.error();
    ASSERT_EQ(*code, 0u) << platform::to_utf8(args[1]);
  }

  // A handler with a text default value.
  void handler(const std::wstring& name, const std::wstring& clsid) { reg_add(name, {L"/ve", L"/d", clsid}); }

  void set_security(const std::wstring& sub, const char* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr));
    HKEY k{};
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, WRITE_DAC, &k), ERROR_SUCCESS);
    EXPECT_EQ(::RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    ::RegCloseKey(k);
    ::LocalFree(sd);
  }
  // Everyone may read, no one may set values or make keys.
  void deny_writes(const std::wstring& sub) {
    denied_.push_back(sub);
    set_security(sub, "D:(D;;0x6;;;WD)(A;;KA;;;WD)");
  }

  VolumeCacheSite site() { return {HKEY_LOCAL_MACHINE, key_, &tools_.lookup(), &volumes_}; }

  std::vector<Json> lines(const std::wstring& file) {
    std::vector<Json> out;
    std::ifstream in(tools_.file(file));
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
  }
  // Handler name → its StateFlags9500 as cleanmgr saw it (null: none).
  std::map<std::string, Json> values_seen() {
    std::map<std::string, Json> out;
    for (const auto& l : lines(L"cleanmgr.values")) out[l["key"].get<std::string>()] = l["value"];
    return out;
  }
  bool has_state(const std::wstring& handler) {
    auto k = platform::RegKey::open(HKEY_LOCAL_MACHINE, key_ + L"\\" + handler);
    return k && k->has_value(L"StateFlags9500");
  }

  std::wstring key_;
  test_support::StandInTools tools_{L"volume-cache"};
  ChangingVolumes volumes_;
  std::vector<std::wstring> denied_;
};

TEST(VolumeCacheTiers, NamesFoldOnlyAsciiLetters) {
  struct Case {
    const char* name;
    VolumeCacheTier tier;
  } cases[] = {
      {"temporary files", VolumeCacheTier::safe},
      {"TEMPORARY FILES", VolumeCacheTier::safe},
      {"d3d shader cache", VolumeCacheTier::safe},
      {"UPDATE CLEANUP", VolumeCacheTier::caution},
      {"windows esd installation files", VolumeCacheTier::caution},
      {"Recycle Bin", VolumeCacheTier::banned},
      {"DownloadsFolder", VolumeCacheTier::banned},
      {"temporary files ", VolumeCacheTier::unknown},
      {"temporary", VolumeCacheTier::unknown},
      {"ＴＥＭＰＯＲＡＲＹ FILES", VolumeCacheTier::unknown},
      {"", VolumeCacheTier::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_cache_tier(c.name), c.tier) << c.name;
  EXPECT_LT(tier_rank("safe"), tier_rank("caution"));
  EXPECT_LT(tier_rank("caution"), tier_rank("unknown"));
  EXPECT_LT(tier_rank("unknown"), tier_rank("banned"));
}

TEST_F(VolumeCacheTest, MissingKeyIsAReadError) {
  auto listed = list_volume_cache_handlers(site());
  ASSERT_FALSE(listed);
  EXPECT_THAT(listed.error(), StartsWith("读取系统清理项失败："));
  EXPECT_GT(listed.error().size(), std::string("读取系统清理项失败：").size());
}

TEST_F(VolumeCacheTest, ListsEveryTierSortedWithTextDefaults) {
  handler(L"temporary files", L"{C0E13E61-0CC6-11D1-BBB6-0060978B2AE6}");
  handler(L"Recycle Bin", L"{5ef4af3a-f726-11d0-b8a2-00c04fc309a4}");
  handler(L"UPDATE CLEANUP", L"{C9A2D0A2-E1E8-4B45-B08B-8D1C2B01A1F2}");
  reg_add(L"aardvark");                                          // no default value
  reg_add(L"Zeta", {L"/ve", L"/t", L"REG_DWORD", L"/d", L"7"});  // a default that is no text
  reg_add(L"D3D Shader Cache", {L"/ve", L"/t", L"REG_EXPAND_SZ", L"/d", L"%SystemRoot%\\x.dll"});

  auto listed = list_volume_cache_handlers(site());
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> order;
  for (const auto& h : *listed) order.push_back(h.name + "|" + h.tier + "|" + h.clsid);
  EXPECT_THAT(order, ElementsAre("D3D Shader Cache|safe|%SystemRoot%\\x.dll",
                                 "temporary files|safe|{C0E13E61-0CC6-11D1-BBB6-0060978B2AE6}",
                                 "UPDATE CLEANUP|caution|{C9A2D0A2-E1E8-4B45-B08B-8D1C2B01A1F2}", "Zeta|unknown|",
                                 "aardvark|unknown|", "Recycle Bin|banned|{5ef4af3a-f726-11d0-b8a2-00c04fc309a4}"));
  EXPECT_EQ(Json(listed->front()).dump(), R"({"name":"D3D Shader Cache","clsid":"%SystemRoot%\\x.dll","tier":"safe"})");
}

class CleanupRuns : public VolumeCacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CleanupRuns, WritesTheSelectionAndRunsCleanmgr) {
  bool include_caution = GetParam();
  handler(L"temporary files", L"{A}");
  handler(L"UPDATE CLEANUP", L"{B}");
  handler(L"Recycle Bin", L"{C}");
  handler(L"Mystery", L"{D}");
  volumes_.after = 5'000'000 + 123'456;

  auto result = run_volume_cache_cleanup(site(), include_caution, "c");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->freed_space, 123'456u);

  auto seen = values_seen();
  EXPECT_EQ(seen["temporary files"], 2);
  EXPECT_EQ(seen["UPDATE CLEANUP"], include_caution ? 2 : 0);
  EXPECT_EQ(seen["Recycle Bin"], 0);
  EXPECT_EQ(seen["Mystery"], 0);

  // Both lists keep the registry's order, as cleanmgr enumerated it.
  std::vector<std::string> used, skipped;
  for (const auto& l : lines(L"cleanmgr.values")) {
    auto name = l["key"].get<std::string>();
    (l["value"] == 2 ? used : skipped).push_back(name);
  }
  EXPECT_EQ(result->used_handlers, used);
  EXPECT_EQ(result->skipped_handlers, skipped);

  auto calls = lines(L"cleanmgr.calls");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"], Json::array({"/sagerun:9500", "/d", "c"}));
  // Started by its absolute path from the tool lookup, never by a search.
  auto program = tools_.lookup().find(L"cleanmgr.exe");
  ASSERT_TRUE(program);
  EXPECT_THAT(calls[0]["line"].get<std::string>(), HasSubstr(platform::to_utf8(program->native())));
}

INSTANTIATE_TEST_SUITE_P(IncludeCaution, CleanupRuns, ::testing::Bool());

TEST_F(VolumeCacheTest, NothingSelectedWritesNothingAndStartsNothing) {
  handler(L"update cleanup", L"{B}");
  handler(L"Recycle Bin", L"{C}");
  reg_add(L"Mystery");

  auto result = run_volume_cache_cleanup(site(), false, "C:");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->freed_space, 0u);
  EXPECT_TRUE(result->used_handlers.empty());
  EXPECT_EQ(result->skipped_handlers.size(), 3u);
  EXPECT_FALSE(has_state(L"update cleanup"));
  EXPECT_FALSE(has_state(L"Recycle Bin"));
  EXPECT_FALSE(std::filesystem::exists(tools_.file(L"cleanmgr.calls")));
}

TEST_F(VolumeCacheTest, DriveArgumentIsCheckedFirst) {
  handler(L"temporary files", L"{A}");
  for (const char* empty : {":", "  ", "", " ::", "\u3000"}) {
    auto r = run_volume_cache_cleanup(site(), true, empty);
    ASSERT_FALSE(r) << empty;
    EXPECT_EQ(r.error(), "没有指定要清理的磁盘");
  }
  // Refused before any registry access: a missing key would say so otherwise.
  VolumeCacheSite nowhere = site();
  nowhere.key += L"\\missing";
  auto digit = run_volume_cache_cleanup(nowhere, true, "1");
  ASSERT_FALSE(digit);
  EXPECT_EQ(digit.error(), "无效的磁盘盘符: 1");
  EXPECT_TRUE(volumes_.fake.space_asked.empty());
  EXPECT_FALSE(has_state(L"temporary files"));

  auto unreadable = run_volume_cache_cleanup(site(), true, "D");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "无法获取 D:\\ 磁盘容量信息");
}

TEST_F(VolumeCacheTest, FirstCharacterOfTheDriveIsPassedAsWritten) {
  handler(L"temporary files", L"{A}");
  for (const char* given : {"C:\\", " c: "}) {
    std::filesystem::remove(tools_.file(L"cleanmgr.calls"));
    auto r = run_volume_cache_cleanup(site(), false, given);
    ASSERT_TRUE(r) << r.error();
  }
  EXPECT_EQ(lines(L"cleanmgr.calls").back()["args"], Json::array({"/sagerun:9500", "/d", "c"}));
}

TEST_F(VolumeCacheTest, FreeSpaceThatShrankFreesNothing) {
  handler(L"temporary files", L"{A}");
  volumes_.after = 4'000'000;
  auto r = run_volume_cache_cleanup(site(), false, "C");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->freed_space, 0u);
}

TEST_F(VolumeCacheTest, UnwritableCachesKeyAsksForAdministrator) {
  handler(L"temporary files", L"{A}");
  deny_writes(key_);
  auto r = run_volume_cache_cleanup(site(), false, "C");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), StartsWith("需要管理员权限才能执行系统清理（"));
  EXPECT_THAT(r.error(), HasSubstr("）。请以管理员身份重新启动本程序。"));
  EXPECT_FALSE(std::filesystem::exists(tools_.file(L"cleanmgr.calls")));
}

TEST_F(VolumeCacheTest, UnwritableHandlerIsSkippedAndTheRunGoesOn) {
  handler(L"temporary files", L"{A}");
  handler(L"thumbnail cache", L"{B}");
  deny_writes(key_ + L"\\thumbnail cache");
  auto r = run_volume_cache_cleanup(site(), false, "C");
  ASSERT_TRUE(r) << r.error();
  auto seen = values_seen();
  EXPECT_EQ(seen["temporary files"], 2);
  EXPECT_TRUE(seen["thumbnail cache"].is_null());
  // It stays where the first pass put it.
  EXPECT_THAT(r->used_handlers, ::testing::Contains("thumbnail cache"));
}

// A handler the user did not choose whose key cannot be written keeps the
// run flag an earlier run left: cleanmgr would clean it too, so the run is refused.
TEST_F(VolumeCacheTest, AFlagLeftOnAnUnchosenHandlerRefusesTheRun) {
  handler(L"temporary files", L"{A}");
  handler(L"Recycle Bin", L"{C}");
  handler(L"Mystery", L"{D}");
  handler(L"update cleanup", L"{B}");
  for (const wchar_t* left : {L"Recycle Bin", L"Mystery", L"update cleanup"}) {
    reg_add(left, {L"/v", L"StateFlags9500", L"/t", L"REG_DWORD", L"/d", L"2"});
  }
  deny_writes(key_ + L"\\Recycle Bin");
  deny_writes(key_ + L"\\update cleanup");

  auto refused = run_volume_cache_cleanup(site(), false, "C");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "清理项 Recycle Bin、update cleanup 未被选择，却仍带着上次运行留下的运行标记（StateFlags9500）且无法清除，"
            "已取消本次系统清理");
  EXPECT_FALSE(std::filesystem::exists(tools_.file(L"cleanmgr.calls")));

  // Once the banned one can be cleared, and the other is chosen, the run goes on.
  set_security(key_ + L"\\Recycle Bin", "D:(A;;KA;;;WD)");
  auto ran = run_volume_cache_cleanup(site(), true, "C");
  ASSERT_TRUE(ran) << ran.error();
  auto seen = values_seen();
  EXPECT_EQ(seen["update cleanup"], 2);
  EXPECT_EQ(seen["Recycle Bin"], 0);
  EXPECT_EQ(seen["Mystery"], 0);
}

TEST_F(VolumeCacheTest, ACleanmgrThatNeverEndsIsEndedAtItsLimit) {
  handler(L"temporary files", L"{A}");
  tools_.install(L"cleanmgr", "spawn-holder 600000 holder.pid\nsleep 600000\n");
  auto hurried = site();
  hurried.time_limit = std::chrono::seconds(2);
  auto r = run_volume_cache_cleanup(hurried, false, "C");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "系统清理超过 2 秒仍未结束，已终止");
}

}  // namespace
}  // namespace marsolin::system_slim
