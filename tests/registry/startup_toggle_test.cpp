// Turning startup entries off and on for real under Wine: a service's Start,
// Run values deleted by Wine's reg.exe or by a pipe server standing in for
// the privileged service, scheduled tasks through a recording stand-in and
// Wine's own schtasks; the records, their ids and a save that cannot happen.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "core/json.h"
#include "ipc/dispatcher.h"
#include "pipe_server.h"
#include "platform/key_security.h"
#include "platform/case_fold.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/text.h"
#include "reg_fixture.h"
#include "scanner/registry/startup_toggle.h"
#include "support/fake_facts.h"
#include "support/scratch.h"
#include "support/services_app.h"
#include "support/stand_in.h"
#include "support/test_admin_home.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;
using testing::PipeServer;

const std::wstring k_run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string k_run_text = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring k_services = L"SYSTEM\\CurrentControlSet\\Services\\";

std::wstring tag() { return L"mst" + std::to_wstring(::GetCurrentProcessId()) + L"-"; }

// The system's tools, with some replaced by stand-ins.
class MixedTools final : public platform::ToolLookup {
 public:
  std::map<std::wstring, fs::path> replaced;
  Result<fs::path> find(std::wstring_view name) const override {
    if (auto it = replaced.find(std::wstring(name)); it != replaced.end()) return it->second;
    auto system = platform::system_tool_lookup();
    if (!system) return std::move(system).take_error();
    return system->find(name);
  }
};

std::vector<Json> recorded_calls(const test_support::StandInTools& tools) {
  std::vector<Json> calls;
  std::istringstream lines(tools.read(L"calls.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) calls.push_back(Json::parse(line)["args"]);
  }
  return calls;
}

class StartupToggle : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& [root, name] : values_) (void)root->delete_value(name);
    for (const auto& key : services_) (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, k_services + key);
  }

  StartupToggleSite site(const PrivilegedChannel& channel = nobody()) {
    return StartupToggleSite{records_, tools_, channel, [this] { return now_; }};
  }
  static PrivilegedChannel nobody() {
    return {"\\\\.\\pipe\\marsolin-nobody-" + std::to_string(::GetCurrentProcessId()), 200};
  }
  fs::path records_file() const { return dir_ / L"startup-optimizations.json"; }
  fs::path log_file() const { return dir_ / L"startup-toggle.log"; }
  std::string records_text() const {
    auto text = platform::read_file(records_file());
    return text ? *text : std::string();
  }
  std::string log() const {
    auto text = platform::read_file(log_file());
    return text ? *text : std::string();
  }

  std::wstring add_service(const std::wstring& stem, std::uint32_t start, std::uint32_t type = 0x10) {
    auto key_name = tag() + stem;
    auto key = platform::RegKey::create(HKEY_LOCAL_MACHINE, k_services + key_name);
    EXPECT_TRUE(key);
    services_.push_back(key_name);
    EXPECT_TRUE(key->write_dword(L"Start", start));
    EXPECT_TRUE(key->write_dword(L"Type", type));
    return key_name;
  }
  std::uint32_t start_of(const std::wstring& key_name) {
    auto key = platform::RegKey::open(HKEY_LOCAL_MACHINE, k_services + key_name);
    EXPECT_TRUE(key);
    auto start = key ? platform::read_exact_dword(*key, L"Start") : Result<std::uint32_t>(err("no key"));
    EXPECT_TRUE(start);
    return start ? *start : 0;
  }
  // A Run value of the test, removed afterwards.
  void add_run(HKEY root, const std::wstring& name, const std::wstring& data, DWORD type = REG_SZ) {
    auto key = platform::RegKey::create(root, k_run);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->write_string(name, data, type));
    values_.emplace_back(std::make_shared<platform::RegKey>(std::move(*key)), name);
  }
  // What the privileged service does with a request: delete the value.
  static void delete_machine_run(const std::wstring& name) {
    if (auto key = platform::RegKey::open(HKEY_LOCAL_MACHINE, k_run, KEY_SET_VALUE)) (void)key->delete_value(name);
  }
  Result<platform::RegValue> run_value(HKEY root, const std::wstring& name) {
    auto key = platform::RegKey::open(root, k_run);
    if (!key) return std::move(key).take_error();
    return platform::read_value(*key, name);
  }

  test_support::ScratchFolder dir_{L"startup-toggle"};
  StartupRecords records_{dir_ / L"marsolin.exe"};
  MixedTools tools_;
  std::uint64_t now_ = 1700000000;
  std::vector<std::pair<std::shared_ptr<platform::RegKey>, std::wstring>> values_;
  std::vector<std::wstring> services_;
};

TEST_F(StartupToggle, ServiceStartGoesToFourAndBack) {
  auto svc = add_service(L"svc", 2, 0x20);
  const auto location = platform::to_utf8(svc);
  auto off = disable_startup_entry(site(), location, "测试服务", "service");
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(start_of(svc), 4u);
  auto records = records_.load().value();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Json(records[0]).dump(), R"({"id":"1700000000-0","name":"测试服务","kind":"service","location":")" +
                                         location + R"(","original_state":"2","timestamp":1700000000})");

  auto again = disable_startup_entry(site(), location, "测试服务", "service");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "这个服务已经是禁用状态");
  EXPECT_EQ(records_.load().value().size(), 1u);
  EXPECT_FALSE(fs::exists(log_file())) << "only Run values are logged";

  // Someone else changed it meanwhile: the restore no longer undoes our change.
  ASSERT_TRUE(platform::RegKey::open(HKEY_LOCAL_MACHINE, k_services + svc, KEY_WRITE)->write_dword(L"Start", 3));
  auto changed = restore_startup_entry(site(), "1700000000-0");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "这个服务现在不是本程序禁用的状态，未恢复");
  EXPECT_EQ(start_of(svc), 3u);
  EXPECT_EQ(records_.load().value().size(), 1u) << "a refused restore keeps its record";

  ASSERT_TRUE(platform::RegKey::open(HKEY_LOCAL_MACHINE, k_services + svc, KEY_WRITE)->write_dword(L"Start", 4));
  auto on = restore_startup_entry(site(), "1700000000-0");
  ASSERT_TRUE(on) << on.error();
  EXPECT_EQ(start_of(svc), 2u);
  EXPECT_EQ(*platform::read_file(records_file()), "[]");
  auto gone = restore_startup_entry(site(), "1700000000-0");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "找不到这条优化记录");
}

// The records file is the user's to write, and a restore changes a service
// as administrator: only a record whose digest this program kept is acted on.
TEST_F(StartupToggle, AServiceRecordIsRestoredOnlyWithItsKeptDigest) {
  const std::wstring key = L"SOFTWARE\\Corvalde-test-" + tag() + L"digests";
  auto digests = platform::machine_digests(key);
  std::shared_ptr<void> cleanup(nullptr, [&key](void*) { (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, key); });
  auto checked = site();
  checked.digests = digests.get();
  const auto ours = add_service(L"ours", 2);
  const auto planted = add_service(L"planted", 4);
  ASSERT_TRUE(disable_startup_entry(checked, platform::to_utf8(ours), "o", "service"));
  auto records = records_.load().value();
  ASSERT_EQ(records.size(), 1u);
  const OptimizationRecord genuine = records[0];
  records.push_back({"p-0", "p", "service", platform::to_utf8(planted), "2", 1});
  ASSERT_TRUE(records_.save(records));

  const std::string refusal = "这条服务记录没有本程序留下的校验";
  auto forged = restore_startup_entry(checked, "p-0");
  ASSERT_FALSE(forged);
  EXPECT_TRUE(forged.error().starts_with(refusal)) << forged.error();
  EXPECT_EQ(start_of(planted), 4u);
  EXPECT_EQ(records_.load().value().size(), 2u) << "the refused record stays listed";

  ASSERT_TRUE(restore_startup_entry(checked, genuine.id));
  EXPECT_EQ(start_of(ours), 2u);
  // Its digest went with the restore: the same record laid back is refused.
  ASSERT_TRUE(platform::RegKey::open(HKEY_LOCAL_MACHINE, k_services + ours, KEY_WRITE)->write_dword(L"Start", 4));
  ASSERT_TRUE(records_.save({genuine}));
  auto again = restore_startup_entry(checked, genuine.id);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with(refusal)) << again.error();
  EXPECT_EQ(start_of(ours), 4u);
}

// Elevated, restoring a machine Run value writes it for every user of the
// machine: only a record whose digest this program kept is written back,
// type included; one without names the value and its data for the user.
TEST_F(StartupToggle, AMachineRunRecordNeedsItsDigestWhenElevated) {
  const std::wstring key = L"SOFTWARE\\Corvalde-test-" + tag() + L"run-digests";
  auto digests = platform::machine_digests(key);
  std::shared_ptr<void> cleanup(nullptr, [&key](void*) { (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, key); });
  auto elevated = site();
  elevated.digests = digests.get();
  elevated.elevated = true;
  const auto ours = tag() + L"elevated";
  const auto planted = tag() + L"planted";
  add_run(HKEY_LOCAL_MACHINE, ours, L"C:\\ours.exe /tray");
  add_run(HKEY_LOCAL_MACHINE, planted, L"placeholder");
  ASSERT_TRUE(platform::RegKey::open(HKEY_LOCAL_MACHINE, k_run, KEY_SET_VALUE)->delete_value(planted));
  const auto our_location = "HKLM\\" + k_run_text + "\\" + platform::to_utf8(ours);
  const auto planted_location = "HKLM\\" + k_run_text + "\\" + platform::to_utf8(planted);
  ASSERT_TRUE(disable_startup_entry(elevated, our_location, "o", "app"));
  ASSERT_FALSE(run_value(HKEY_LOCAL_MACHINE, ours));
  auto records = records_.load().value();
  ASSERT_EQ(records.size(), 1u);
  const OptimizationRecord genuine = records[0];
  OptimizationRecord retyped = genuine;
  retyped.id = "r-0";
  retyped.value_type = Json("REG_EXPAND_SZ");
  records.push_back(retyped);
  records.push_back({"p-0", "p", "app", planted_location, "C:\\evil.exe", 1});
  ASSERT_TRUE(records_.save(records));

  auto forged = restore_startup_entry(elevated, "p-0");
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error(), "这条记录与本程序写下时的校验不符，未恢复。如需恢复，请手动在注册表中添加: " +
                                planted_location + " = C:\\evil.exe");
  EXPECT_FALSE(run_value(HKEY_LOCAL_MACHINE, planted)) << "the planted value was written";
  auto changed_type = restore_startup_entry(elevated, "r-0");
  ASSERT_FALSE(changed_type);
  EXPECT_FALSE(run_value(HKEY_LOCAL_MACHINE, ours));
  EXPECT_EQ(records_.load().value().size(), 3u) << "refused records stay listed";

  ASSERT_TRUE(restore_startup_entry(elevated, genuine.id));
  auto back = run_value(HKEY_LOCAL_MACHINE, ours);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, static_cast<DWORD>(REG_SZ));
  // Unelevated the program cannot write HKLM at all (Wine lets every process
  // write it, so only the digest rule is seen here): no digest is asked.
  auto unelevated = elevated;
  unelevated.elevated = false;
  ASSERT_TRUE(restore_startup_entry(unelevated, "p-0"));
  EXPECT_TRUE(run_value(HKEY_LOCAL_MACHINE, planted));
}

TEST_F(StartupToggle, RecordedStartIsReadStrictly) {
  auto svc = add_service(L"strict", 4);
  const auto location = platform::to_utf8(svc);
  const std::string broken = "记录里的启动类型已损坏";
  const std::string not_ours = "记录里的启动类型不是本程序改动的，未恢复";
  const std::pair<const char*, std::string> cases[] = {
      {"+2", ""},     {"2", ""},      {"3", not_ours},        {"0", not_ours}, {"4294967295", not_ours},
      {" 2", broken}, {"-1", broken}, {"4294967296", broken}, {"", broken},    {"2 ", broken}};
  for (const auto& [state, error] : cases) {
    ASSERT_TRUE(platform::RegKey::open(HKEY_LOCAL_MACHINE, k_services + svc, KEY_WRITE)->write_dword(L"Start", 4));
    ASSERT_TRUE(records_.save({{"r", "n", "service", location, state, 1}}));
    auto restored = restore_startup_entry(site(), "r");
    if (error.empty()) {
      ASSERT_TRUE(restored) << state << ": " << restored.error();
      EXPECT_EQ(start_of(svc), 2u);
      EXPECT_TRUE(records_.load().value().empty());
    } else {
      ASSERT_FALSE(restored) << state;
      EXPECT_EQ(restored.error(), error) << state;
      EXPECT_EQ(start_of(svc), 4u) << state;
      EXPECT_EQ(records_.load().value().size(), 1u) << "a failed restore keeps its record";
    }
  }
}

// A record read back from disk undoes only what a disable could have done.
TEST_F(StartupToggle, RestoreOnlyWhatADisableCouldHaveDone) {
  test_support::StandInTools stand_in(L"startup-restore-guard");
  tools_.replaced[L"schtasks.exe"] = stand_in.install(L"schtasks.exe", "record calls.txt\n");
  const auto demand = platform::to_utf8(add_service(L"demand", 3));
  const auto driver = platform::to_utf8(add_service(L"driver", 4, 1));
  const auto value = tag() + L"planted";
  const std::string classes = "HKCU\\Software\\Classes\\" + platform::to_utf8(tag()) + "cls\\v";
  struct Case {
    OptimizationRecord record;
    std::string error;
  };
  const Case cases[] = {
      {{"a", "n", "service", demand, "2", 1}, "这个服务现在不是本程序禁用的状态，未恢复"},
      {{"b", "n", "service", driver, "2", 1}, "这个服务现在不是本程序禁用的状态，未恢复"},
      {{"c", "n", "service", demand + "\\..\\" + demand, "2", 1}, "启动项位置无效: " + demand + "\\..\\" + demand},
      {{"d", "n", "task", "\\Microsoft\\Windows\\Defrag\\ScheduledDefrag", "enabled", 1}, "系统自带的计划任务，未修改"},
      {{"e", "n", "app", classes, "C:\\evil.exe", 1}, "启动项位置无效: " + classes},
      {{"f", "n", "app", "HKCU\\" + k_run_text + "\\sub\\" + platform::to_utf8(value), "C:\\evil.exe", 1},
       "启动项位置无效: HKCU\\" + k_run_text + "\\sub\\" + platform::to_utf8(value)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(records_.save({c.record}));
    auto restored = restore_startup_entry(site(), c.record.id);
    ASSERT_FALSE(restored) << c.record.location;
    EXPECT_EQ(restored.error(), c.error);
    EXPECT_EQ(records_.load().value().size(), 1u) << c.record.location;
  }
  EXPECT_EQ(start_of(platform::to_wide(demand)), 3u);
  EXPECT_EQ(start_of(platform::to_wide(driver)), 4u);
  EXPECT_FALSE(platform::RegKey::open(HKEY_CURRENT_USER, L"Software\\Classes\\" + tag() + L"cls"));
  EXPECT_FALSE(fs::exists(stand_in.file(L"calls.txt"))) << "schtasks never ran";
}

TEST_F(StartupToggle, RunValueThroughWinesRegLeavesItsNeighbour) {
  const auto plain = tag() + L"x";
  const auto tricky = plain + L"\" /va /f \"";
  add_run(HKEY_CURRENT_USER, plain, L"C:\\plain.exe");
  add_run(HKEY_CURRENT_USER, tricky, L"%TEMP%\\tricky.exe --flag", REG_EXPAND_SZ);
  // Lower-case root: accepted, and reg is given "HKCU".
  auto location = "hkcu\\" + k_run_text + "\\" + platform::to_utf8(tricky);
  auto off = disable_startup_entry(site(), location, "Tricky", "app");
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(run_value(HKEY_CURRENT_USER, tricky));
  EXPECT_TRUE(run_value(HKEY_CURRENT_USER, plain)) << "the neighbour stays";
  EXPECT_EQ(log(),
            "  original = %TEMP%\\tricky.exe --flag\n"
            "  service unavailable, falling back to reg.exe\n"
            "  reg delete OK\n");
  auto records = records_.load().value();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, "app");
  EXPECT_EQ(records[0].location, location);
  EXPECT_EQ(records[0].original_state, "%TEMP%\\tricky.exe --flag");

  EXPECT_EQ(records[0].value_type, Json("REG_EXPAND_SZ"));

  // Back with its type and the same text.
  auto on = restore_startup_entry(site(), records[0].id);
  ASSERT_TRUE(on) << on.error();
  auto back = run_value(HKEY_CURRENT_USER, tricky);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(platform::to_utf8(platform::RegKey::open(HKEY_CURRENT_USER, k_run)->read_text(tricky).value()),
            "%TEMP%\\tricky.exe --flag");
  EXPECT_EQ(log().size(), std::string("  original = %TEMP%\\tricky.exe --flag\n"
                                      "  service unavailable, falling back to reg.exe\n"
                                      "  reg delete OK\n")
                              .size())
      << "restoring logs nothing";

  // A second disable of a value that is gone fails at the read.
  ASSERT_TRUE(platform::RegKey::open(HKEY_CURRENT_USER, k_run, KEY_WRITE)->delete_value(tricky));
  auto missing = disable_startup_entry(site(), location, "Tricky", "app");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("读取原值失败，已取消操作: ")) << missing.error();
}

// A wide literal with the NULs written in it, less the one the compiler adds.
template <std::size_t N>
std::wstring with_nuls(const wchar_t (&text)[N]) {
  return std::wstring(text, N - 1);
}

std::vector<std::uint8_t> utf16_bytes(const std::wstring& text) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(text.data());
  return {b, b + text.size() * sizeof(wchar_t)};
}

// A record read back from disk names its value's type; only the string
// types are written, and a record without one writes REG_SZ.
TEST_F(StartupToggle, RecordedValueTypeIsReadStrictly) {
  const auto name = tag() + L"typed";
  const auto location = "HKCU\\" + k_run_text + "\\" + platform::to_utf8(name);
  auto run_key = platform::RegKey::create(HKEY_CURRENT_USER, k_run);
  ASSERT_TRUE(run_key);
  values_.emplace_back(std::make_shared<platform::RegKey>(std::move(*run_key)), name);
  const Json refused[] = {Json("REG_DWORD"), Json("REG_BINARY"), Json("reg_sz"),         Json(" REG_SZ"),
                          Json(1),           Json(nullptr),      Json::array({"REG_SZ"})};
  for (const auto& type : refused) {
    OptimizationRecord record{"r", "n", "app", location, "C:\\a.exe", 1, type};
    ASSERT_TRUE(records_.save({record}));
    auto restored = restore_startup_entry(site(), "r");
    ASSERT_FALSE(restored) << type.dump();
    EXPECT_EQ(restored.error(), "记录里的值类型已损坏");
    EXPECT_FALSE(run_value(HKEY_CURRENT_USER, name)) << type.dump();
    ASSERT_EQ(records_.load().value().size(), 1u) << "a refused restore keeps its record";
    EXPECT_EQ(records_.load().value()[0].value_type, type) << "kept as it was read";
  }
  struct Accepted {
    std::optional<Json> type;
    DWORD written;
    std::wstring data;
  };
  const Accepted accepted[] = {
      {std::nullopt, REG_SZ, with_nuls(L"a\nb\0")},
      {Json("REG_SZ"), REG_SZ, with_nuls(L"a\nb\0")},
      {Json("REG_EXPAND_SZ"), REG_EXPAND_SZ, with_nuls(L"a\nb\0")},
      {Json("REG_MULTI_SZ"), REG_MULTI_SZ, with_nuls(L"a\0b\0\0")},
  };
  for (const auto& c : accepted) {
    ASSERT_TRUE(records_.save({{"r", "n", "app", location, "a\nb", 1, c.type}}));
    auto restored = restore_startup_entry(site(), "r");
    ASSERT_TRUE(restored) << restored.error();
    auto back = run_value(HKEY_CURRENT_USER, name);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, c.written);
    EXPECT_EQ(back->data, utf16_bytes(c.data));
    EXPECT_TRUE(records_.load().value().empty());
  }
}

// A value the record's text could not give back exactly is not turned off.
TEST_F(StartupToggle, ValueTheRecordCannotCarryIsLeftAlone) {
  const auto multi = tag() + L"lf";
  const auto lone = tag() + L"surrogate";
  add_run(HKEY_CURRENT_USER, multi, L"");
  add_run(HKEY_CURRENT_USER, lone, L"");
  auto key = platform::RegKey::open(HKEY_CURRENT_USER, k_run, KEY_WRITE);
  ASSERT_TRUE(key);
  const platform::RegValue odd[] = {
      {multi, REG_MULTI_SZ, utf16_bytes(with_nuls(L"a\nb\0c\0\0"))},
      {lone, REG_SZ, utf16_bytes(with_nuls(L"C:\\x\xD800.exe\0"))},
  };
  for (const auto& value : odd) {
    ASSERT_TRUE(platform::write_value(*key, value));
    auto off = disable_startup_entry(site(), "HKCU\\" + k_run_text + "\\" + platform::to_utf8(value.name), "n", "app");
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(), "读取原值失败，已取消操作: " + platform::os_error_text(ERROR_INVALID_DATA));
    auto still = run_value(HKEY_CURRENT_USER, value.name);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->data, value.data);
  }
  EXPECT_FALSE(fs::exists(log_file()));
  EXPECT_FALSE(fs::exists(records_file()));
}

TEST(TaskDefinition, OnlyTheSettingsSwitchCounts) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"<Task><Settings><Enabled>false</Enabled></Settings></Task>", false},
      {"<Task><Settings>\r\n  <Enabled> true </Enabled></Settings></Task>", true},
      {"<Task><Triggers><TimeTrigger><Enabled>false</Enabled></TimeTrigger></Triggers><Settings></Settings></Task>",
       true},
      {"<Task><Settings/></Task>", true},
      {"<Task><Settings><Enabled>maybe</Enabled></Settings></Task>", std::nullopt},
      {"<Task><Settings><Enabled>false</Settings>", std::nullopt},
      {"ERROR: The system cannot find the file specified.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [xml, expected] : cases) EXPECT_EQ(task_enabled_in_xml(xml), expected) << xml;
}

TEST_F(StartupToggle, RegFailureIsTheToolsOwnText) {
  test_support::StandInTools stand_in(L"startup-reg-fails");
  tools_.replaced[L"reg.exe"] = stand_in.install(L"reg.exe", "out-text  Access denied\\r\\n\nexit 1\n");
  const auto name = tag() + L"denied";
  add_run(HKEY_CURRENT_USER, name, L"C:\\d.exe");
  auto off = disable_startup_entry(site(), "HKCU\\" + k_run_text + "\\" + platform::to_utf8(name), "d", "app");
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "删除启动项失败: Access denied");
  EXPECT_EQ(log(),
            "  original = C:\\d.exe\n"
            "  service unavailable, falling back to reg.exe\n"
            "  reg delete FAILED:  Access denied\r\n\n");
  EXPECT_TRUE(records_.load().value().empty());

  // A DWORD in a Run key cannot be turned off, and nothing is logged.
  ASSERT_TRUE(platform::RegKey::open(HKEY_CURRENT_USER, k_run, KEY_WRITE)->write_dword(name, 5));
  ::DeleteFileW(log_file().c_str());
  auto dword = disable_startup_entry(site(), "HKCU\\" + k_run_text + "\\" + platform::to_utf8(name), "d", "app");
  ASSERT_FALSE(dword);
  EXPECT_TRUE(dword.error().starts_with("读取原值失败，已取消操作: ")) << dword.error();
  EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(StartupToggle, PrivilegedServiceForMachineValues) {
  const auto name = tag() + L"机器";
  add_run(HKEY_LOCAL_MACHINE, name, L"C:\\m.exe");
  const auto location = "HKLM\\" + k_run_text + "\\" + platform::to_utf8(name);
  const std::string request = "disable_app_startup\tHKLM\t" + k_run_text + "\t" + platform::to_utf8(name);
  struct Case {
    std::string reply;
    std::string error;  // empty: success
  };
  const Case cases[] = {{"ok\r\n", ""}, {"err\tno rights", "no rights"}, {"busy ", "busy"}};
  for (const auto& c : cases) {
    ::DeleteFileW(log_file().c_str());
    PipeServer server(std::vector<std::string>{"ok", c.reply});
    auto off = disable_startup_entry(site(server.channel()), location, "机器", "app");
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"ping", request}));
    if (c.error.empty()) {
      ASSERT_TRUE(off) << off.error();
      EXPECT_EQ(log(), "  original = C:\\m.exe\n  using privileged service\n  service delete OK\n");
      EXPECT_EQ(records_.load().value().size(), 1u);
    } else {
      ASSERT_FALSE(off);
      EXPECT_EQ(off.error(), c.error);
      EXPECT_EQ(log(), "  original = C:\\m.exe\n  using privileged service\n");
      EXPECT_EQ(records_.load().value().size(), 1u) << "a refusal records nothing";
    }
    EXPECT_TRUE(run_value(HKEY_LOCAL_MACHINE, name)) << "the stand-in service deletes nothing; reg.exe never ran";
  }
}

// A task turned off by an earlier version comes back through the tool by its path.
TEST_F(StartupToggle, TaskRecordsRestoreThroughTheToolByItsPath) {
  test_support::StandInTools stand_in(L"startup-schtasks");
  tools_.replaced[L"schtasks.exe"] = stand_in.install(L"schtasks.exe", "record calls.txt\n");
  const std::string task = "\\Marsolin Tests\\night task";
  ASSERT_TRUE(records_.save({{"t-0", "夜间任务", "task", task, "enabled", 1}}));
  auto on = restore_startup_entry(site(), "t-0");
  ASSERT_TRUE(on) << on.error();
  EXPECT_EQ(recorded_calls(stand_in), (std::vector<Json>{Json({"/Change", "/TN", task, "/ENABLE"})}));
  EXPECT_TRUE(records_.load().value().empty());
  EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(StartupToggle, WinesOwnSchtasks) {
  // Wine's schtasks enables a task made from XML.
  const std::string task = platform::to_utf8(tag()) + "task";
  auto xml = dir_ / L"task.xml";
  std::ofstream(xml, std::ios::binary)
      << "<?xml version=\"1.0\"?>\r\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
         "  <Settings><Enabled>false</Enabled></Settings>\r\n"
         "  <Actions><Exec><Command>C:\\windows\\system32\\cmd.exe</Command></Exec></Actions>\r\n"
         "</Task>\r\n";
  auto schtasks = platform::system_tool_lookup()->find(L"schtasks.exe");
  ASSERT_TRUE(schtasks);
  auto made = platform::run_captured(*schtasks, {L"/Create", L"/XML", xml.native(), L"/TN", platform::to_wide(task)});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->exit_code, 0u) << made->out << made->err;
  ASSERT_TRUE(records_.save({{"t-0", "t", "task", task, "enabled", 1}}));
  auto on = restore_startup_entry(site(), "t-0");
  EXPECT_TRUE(on) << on.error();
  EXPECT_TRUE(records_.load().value().empty());
  (void)platform::run_captured(*schtasks, {L"/Delete", L"/TN", platform::to_wide(task), L"/F"});

  auto absent = restore_startup_entry(site(), "t-0");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "找不到这条优化记录");
}

TEST_F(StartupToggle, RefusedLocationsChangeNothing) {
  auto guard = tag() + L"guard";
  add_run(HKEY_CURRENT_USER, guard, L"C:\\guard.exe");
  auto svc = add_service(L"guarded", 2);
  auto demand = platform::to_utf8(add_service(L"demand", 3));
  auto driver = platform::to_utf8(add_service(L"driver", 2, 1));
  auto shared = platform::to_utf8(add_service(L"shared", 2, 0x20));
  // The system's own automatic service: the scan says keep it.
  auto system = add_service(L"system", 2, 0x20);
  ASSERT_TRUE(platform::RegKey::open(HKEY_LOCAL_MACHINE, k_services + system, KEY_WRITE)
                  ->write_string(L"ImagePath", L"C:\\Windows\\System32\\svchost.exe -k netsvcs", REG_EXPAND_SZ));
  test_support::StandInTools stand_in(L"startup-refused");
  tools_.replaced[L"schtasks.exe"] = stand_in.install(L"schtasks.exe", "record calls.txt\nexit 0\n");
  const std::string no_task = "计划任务不在启动项列表中，未修改";
  struct Case {
    std::string location, kind, error;
  };
  const std::string g = platform::to_utf8(guard);
  const Case cases[] = {
      {"HKCU\\Software\\Classes\\txtfile\\" + g, "app", "启动项位置无效: HKCU\\Software\\Classes\\txtfile\\" + g},
      {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\x\\Start", "app",
       "启动项位置无效: HKLM\\SYSTEM\\CurrentControlSet\\Services\\x\\Start"},
      {"HKCU\\" + k_run_text + "\\sub\\" + g, "app", "启动项位置无效: HKCU\\" + k_run_text + "\\sub\\" + g},
      {"当前用户（启动文件夹）", "app", "无法解析注册表路径: 当前用户（启动文件夹）"},
      {"HKCU\\" + g, "app", "无法解析注册表路径: HKCU\\" + g},
      {"HKU\\S-1-5-18\\Software\\X\\Name", "app", "不支持的注册表根: HKU"},
      {platform::to_utf8(svc) + "\\..\\" + platform::to_utf8(svc), "service",
       "启动项位置无效: " + platform::to_utf8(svc) + "\\..\\" + platform::to_utf8(svc)},
      {"", "service", "启动项位置无效: "},
      {demand, "service", "这个服务不在启动项列表中，未修改"},
      {driver, "service", "这个服务不在启动项列表中，未修改"},
      {platform::to_utf8(system), "service", "这是系统自带的服务，建议保留，未修改"},
      {"\\Microsoft\\Windows\\Defrag\\ScheduledDefrag", "task", no_task},
      {"\\Marsolin Tests\\night task", "task", no_task},
      {"x\" /XML C:\\evil.xml /TN \"y", "task", no_task},
      {"HKCU\\" + k_run_text + "\\" + g, "App", "不支持的启动项类型: App"},
      {platform::to_utf8(svc), "SERVICE", "不支持的启动项类型: SERVICE"},
  };
  for (const auto& c : cases) {
    auto off = disable_startup_entry(site(), c.location, "n", c.kind);
    ASSERT_FALSE(off) << c.location;
    EXPECT_EQ(off.error(), c.error);
  }
  EXPECT_TRUE(run_value(HKEY_CURRENT_USER, guard));
  EXPECT_EQ(start_of(svc), 2u);
  EXPECT_EQ(start_of(platform::to_wide(demand)), 3u);
  EXPECT_EQ(start_of(platform::to_wide(driver)), 2u);
  EXPECT_EQ(start_of(system), 2u);
  EXPECT_FALSE(fs::exists(stand_in.file(L"calls.txt"))) << "schtasks was started";
  EXPECT_FALSE(fs::exists(records_file()));
  EXPECT_FALSE(fs::exists(log_file()));
  // A shared-process service is listed, so it may be turned off.
  ASSERT_TRUE(disable_startup_entry(site(), shared, "s", "service"));
  EXPECT_EQ(start_of(platform::to_wide(shared)), 4u);
}

TEST_F(StartupToggle, NothingChangesBeforeItsRecordIsSaved) {
  fs::create_directories(records_file());  // a folder where the file goes
  auto svc = add_service(L"unsaved", 2);
  auto service = disable_startup_entry(site(), platform::to_utf8(svc), "s", "service");
  ASSERT_FALSE(service);
  EXPECT_TRUE(service.error().starts_with("优化记录无法读取，未修改: ")) << service.error();
  EXPECT_EQ(start_of(svc), 2u);

  const auto name = tag() + L"unsaved";
  add_run(HKEY_CURRENT_USER, name, L"%TEMP%\\u.exe", REG_EXPAND_SZ);
  auto before = run_value(HKEY_CURRENT_USER, name);
  ASSERT_TRUE(before);
  auto app = disable_startup_entry(site(), "HKCU\\" + k_run_text + "\\" + platform::to_utf8(name), "u", "app");
  ASSERT_FALSE(app);
  EXPECT_TRUE(app.error().starts_with("优化记录无法读取，未修改: ")) << app.error();
  EXPECT_EQ(log(), "  original = %TEMP%\\u.exe\n") << "reg.exe ran";
  auto after = run_value(HKEY_CURRENT_USER, name);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(after->data, before->data);
}

// What Wine's reg tool prints for one value of HKLM's Run key; empty when it fails.
std::string reg_query_machine_run(const std::wstring& name) {
  auto reg = platform::system_tool_lookup()->find(L"reg.exe");
  if (!reg) return {};
  auto out = platform::run_captured(*reg, {L"query", L"HKLM\\" + k_run, L"/v", name});
  if (!out || out->exit_code != 0) return {};
  return platform::decode_console_output(out->out);
}

// The stand-in service deletes the value it is asked to, as the real one
// does with rights the program lacks, so a value it deleted could not be
// written back: it must not be asked while no record of the value is saved.
// The records file is held so that it cannot be replaced, readable or not
// (one that cannot be read is never written over either).
TEST_F(StartupToggle, AMachineValueIsNotDeletedWhileItsRecordCannotBeSaved) {
  const auto name = tag() + L"held";
  const auto location = "HKLM\\" + k_run_text + "\\" + platform::to_utf8(name);
  struct Case {
    const char* what;
    DWORD share;
    std::string error;  // how the answer begins
  };
  const Case cases[] = {
      {"readable", FILE_SHARE_READ, "写入优化记录失败 "},
      {"unreadable", FILE_SHARE_WRITE | FILE_SHARE_DELETE, "优化记录无法读取，未修改: 读取优化记录失败 "},
  };
  for (const auto& c : cases) {
    add_run(HKEY_LOCAL_MACHINE, name, L"C:\\held.exe /min");
    ASSERT_TRUE(records_.save({{"1-0", "earlier", "app", "HKCU\\" + k_run_text + "\\x", "C:\\x.exe", 1}}));
    const auto file_before = records_text();
    ASSERT_FALSE(file_before.empty());
    PipeServer server(std::vector<std::string>{"ok", "ok"}, [&](const std::string& request) {
      if (request.starts_with("disable_app_startup")) delete_machine_run(name);
    });
    {
      platform::unique_handle held(::CreateFileW(records_file().c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(held) << c.what;
      auto off = disable_startup_entry(site(server.channel()), location, "held", "app");
      ASSERT_FALSE(off) << c.what;
      EXPECT_TRUE(off.error().starts_with(c.error)) << c.what << ": " << off.error();
    }
    EXPECT_EQ(server.requests(), std::vector<std::string>{}) << c.what << ": the service was asked before the record";
    EXPECT_NE(reg_query_machine_run(name).find("C:\\held.exe /min"), std::string::npos) << c.what << ": value gone";
    EXPECT_EQ(records_text(), file_before) << c.what;
  }
}

// A change that does not happen takes back the record written before it;
// one whose answer failed but whose value is gone keeps it and names the value.
TEST_F(StartupToggle, AFailedChangeLeavesNoRecordUnlessTheValueIsGone) {
  const auto name = tag() + L"refused";
  const auto location = "HKLM\\" + k_run_text + "\\" + platform::to_utf8(name);
  struct Case {
    bool service_deletes;
    std::string error;
  };
  const Case cases[] = {
      {false, "no rights"},
      {true, "no rights（但这个值已读不到，记录已保留，可从优化记录恢复。原值: " + platform::to_utf8(name) +
                 " = C:\\r.exe /a）"},
  };
  for (const auto& c : cases) {
    add_run(HKEY_LOCAL_MACHINE, name, L"C:\\r.exe /a");
    ASSERT_TRUE(records_.save({{"1-0", "earlier", "app", "HKCU\\" + k_run_text + "\\x", "C:\\x.exe", 1}}));
    const auto file_before = records_text();
    PipeServer server(std::vector<std::string>{"ok", "err\tno rights"}, [&](const std::string& request) {
      if (c.service_deletes && request.starts_with("disable_app_startup")) delete_machine_run(name);
    });
    auto off = disable_startup_entry(site(server.channel()), location, "r", "app");
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(), c.error);
    if (!c.service_deletes) {
      EXPECT_TRUE(run_value(HKEY_LOCAL_MACHINE, name));
      EXPECT_EQ(records_text(), file_before) << "a record was left for a value still there";
      continue;
    }
    auto records = records_.load().value();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].location, location);
    auto on = restore_startup_entry(site(), records[1].id);
    ASSERT_TRUE(on) << on.error();
    auto back = run_value(HKEY_LOCAL_MACHINE, name);
    ASSERT_TRUE(back);
    EXPECT_EQ(platform::to_utf8(std::wstring(reinterpret_cast<const wchar_t*>(back->data.data()))), "C:\\r.exe /a");
  }
}

TEST_F(StartupToggle, IdsStayUniqueWithinOneSecond) {
  const auto a = platform::to_utf8(add_service(L"id-a", 2));
  const auto b = platform::to_utf8(add_service(L"id-b", 2));
  const auto c = platform::to_utf8(add_service(L"id-c", 2));
  now_ = 100;
  ASSERT_TRUE(disable_startup_entry(site(), a, "a", "service"));
  ASSERT_TRUE(disable_startup_entry(site(), b, "b", "service"));
  ASSERT_TRUE(restore_startup_entry(site(), "100-0"));
  ASSERT_TRUE(disable_startup_entry(site(), c, "c", "service"));
  std::vector<std::string> ids;
  auto loaded = records_.load().value();
  for (const auto& r : loaded) ids.push_back(r.id + " " + r.location);
  EXPECT_EQ(ids, (std::vector<std::string>{"100-1 " + b, "100-2 " + c}));
  ASSERT_TRUE(restore_startup_entry(site(), "100-2"));
  EXPECT_EQ(records_.load().value().size(), 1u);
  EXPECT_EQ(records_.load().value()[0].location, b) << "the restore took the record it named";
}

TEST_F(StartupToggle, ABrokenRecordsFileChangesNothingAndIsNeverWrittenOver) {
  const auto location = add_service(L"broken-a", 2);
  const auto a = platform::to_utf8(location);
  const std::string broken = "[{\"id\":\"1-0\",\"name\":\"x\"}";
  ASSERT_TRUE(platform::write_file(records_file(), broken));
  EXPECT_FALSE(records_.load());
  auto refused = disable_startup_entry(site(), a, "a", "service");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("优化记录无法读取，未修改: ")) << refused.error();
  EXPECT_FALSE(restore_startup_entry(site(), "1-0"));
  EXPECT_EQ(platform::read_file(records_file()).value(), broken);
  EXPECT_EQ(start_of(location), 2u) << "no change is made without its record";
}

// Written for run.sh, whose Python compares the bytes with json.dumps(indent=2, ensure_ascii=False).
TEST(StartupRecordsFile, WrittenForPython) {
  fs::path out = L"C:\\marsolin-test\\registry-out";
  fs::create_directories(out);
  StartupRecords records(out / L"marsolin.exe");
  ASSERT_TRUE(records.save({}));
  EXPECT_EQ(*platform::read_file(out / L"startup-optimizations.json"), "[]");
  std::vector<OptimizationRecord> list = {
      {"1700000000-0", "微信 \"WeChat\"", "app", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\WeChat",
       "\"C:\\Program Files\\微信\\WeChat.exe\" /autorun\nsecond\tline\x01", 1700000000, Json("REG_MULTI_SZ")},
      {"1700000001-1", "Svc", "service", "Svc", "2", 18446744073709551615ull},
  };
  ASSERT_TRUE(records.save(list));
  auto text = platform::read_file(out / L"startup-optimizations.json");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("[\n  {\n    \"id\": \"1700000000-0\",\n    \"name\": \"微信")) << *text;
  EXPECT_TRUE(text->ends_with("\n  }\n]")) << *text;
  auto read = read_optimization_records(*text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 2u);
}

TEST(StartupCommands, ThroughTheCommandTable) {
  test_support::ScratchFolder dir(L"startup-commands");
  test_support::FakeFacts facts;
  facts.exe = dir / L"marsolin.exe";
  auto app = test_support::app_with(facts);
  using ipc::testing::call;
  using ipc::testing::error_of;
  const auto& table = ipc::command_table();

  auto listed = call(table, "list_optimization_records", Json::object(), app);
  ASSERT_TRUE(listed.reply && listed.reply->ok);
  EXPECT_EQ(listed.reply->value, Json::array());
  EXPECT_FALSE(fs::exists(dir / L"startup-optimizations.json")) << "listing creates nothing";

  EXPECT_EQ(error_of(call(table, "disable_startup_entry",
                          Json{{"location", "所有用户（启动文件夹）"}, {"name", "a.lnk"}, {"kind", "app"}}, app)),
            "无法解析注册表路径: 所有用户（启动文件夹）");
  EXPECT_EQ(error_of(call(table, "restore_startup_entry", Json{{"recordId", "nope"}}, app)), "找不到这条优化记录");

  auto scanned = call(table, "scan_startup_entries", Json::object(), app);
  ASSERT_TRUE(scanned.reply && scanned.reply->ok);
  ASSERT_TRUE(scanned.reply->value.is_array());
  for (const auto& e : scanned.reply->value) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : e.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"name", "command", "location", "source", "kind", "advice", "description"}));
  }

  auto opened = call(table, "open_task_manager_startup", Json::object(), app);
  ASSERT_TRUE(opened.reply && opened.reply->ok);
  EXPECT_TRUE(opened.reply->value.is_null());
  ASSERT_EQ(facts.starts.size(), 1u);
  EXPECT_EQ(platform::ascii_lower(facts.starts[0].program.filename().native()), L"taskmgr.exe");
  EXPECT_TRUE(facts.starts[0].program.is_absolute());
  EXPECT_EQ(facts.starts[0].flags, 0u);
  facts.start_outcome = err("找不到文件");
  EXPECT_EQ(error_of(call(table, "open_task_manager_startup", Json::object(), app)), "无法打开任务管理器: 找不到文件");
}

// A restore whose list cannot be saved afterwards: the entry is back and the
// answer says so, the record stays listed, and the user can forget it.
TEST(StartupCommands, ARestoreThatCannotSaveSaysTheEntryIsBack) {
  test_support::ScratchFolder dir(L"startup-kept");
  test_support::FakeFacts facts;
  facts.exe = dir / L"marsolin.exe";
  auto app = test_support::app_with(facts);
  using ipc::testing::call;
  const auto& table = ipc::command_table();
  const auto name = tag() + L"kept";
  auto key = platform::RegKey::create(HKEY_CURRENT_USER, k_run);
  ASSERT_TRUE(key);
  std::shared_ptr<void> cleanup(nullptr, [&](void*) { (void)key->delete_value(name); });
  ASSERT_TRUE(key->write_string(name, L"C:\\kept.exe /min"));
  const auto location = "HKCU\\" + k_run_text + "\\" + platform::to_utf8(name);
  auto off = call(table, "disable_startup_entry", Json{{"location", location}, {"name", "k"}, {"kind", "app"}}, app);
  ASSERT_TRUE(off.reply && off.reply->ok) << (off.reply ? off.reply->value.dump() : "no reply");
  ASSERT_FALSE(key->read_text(name));
  auto listed = [&] {
    auto answer = call(table, "list_optimization_records", Json::object(), app);
    EXPECT_TRUE(answer.reply && answer.reply->ok);
    return answer.reply ? answer.reply->value : Json();
  };
  ASSERT_EQ(listed().size(), 1u);
  const Json id = listed()[0]["id"];

  {
    // Readable, but nothing may replace it.
    platform::unique_handle held(::CreateFileW((dir / L"startup-optimizations.json").c_str(), GENERIC_READ,
                                               FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
    ASSERT_TRUE(held);
    auto on = call(table, "restore_startup_entry", Json{{"recordId", id}}, app);
    ASSERT_TRUE(on.reply);
    ASSERT_TRUE(on.reply->ok) << on.reply->value.dump();
    const auto warning = on.reply->value.at("record_warning");
    ASSERT_TRUE(warning.is_string()) << on.reply->value.dump();
    EXPECT_TRUE(
        warning.get<std::string>().starts_with("启动项已恢复，但这条记录未能从列表中删除，仍会显示: 写入优化记录失败 "))
        << warning;
  }
  auto back = key->read_text(name);
  ASSERT_TRUE(back) << "the entry is not back";
  EXPECT_EQ(*back, L"C:\\kept.exe /min");
  ASSERT_EQ(listed().size(), 1u) << "the record stays listed";

  // Forgotten, it leaves the list and the entry as they stand.
  auto forgotten = call(table, "forget_optimization_record", Json{{"recordId", id}}, app);
  ASSERT_TRUE(forgotten.reply && forgotten.reply->ok) << (forgotten.reply ? forgotten.reply->value.dump() : "");
  EXPECT_TRUE(forgotten.reply->value.is_null());
  EXPECT_EQ(listed(), Json::array());
  EXPECT_TRUE(key->read_text(name));
  auto again = call(table, "forget_optimization_record", Json{{"recordId", id}}, app);
  ASSERT_TRUE(again.reply && again.reply->ok) << "an id no longer listed is already forgotten";
}

// A service record without the digest this program keeps is not acted on;
// the answer says how to turn the service back on by hand, from the record.
TEST(StartupCommands, AServiceRecordWithoutDigestSaysHowToTurnItOnByHand) {
  test_support::ScratchFolder dir(L"startup-old-record");
  test_support::FakeFacts facts;
  facts.exe = dir / L"marsolin.exe";
  auto app = test_support::app_with(facts);
  using ipc::testing::call;
  using ipc::testing::error_of;
  const auto& table = ipc::command_table();
  const auto service = tag() + L"older";
  std::shared_ptr<void> cleanup(
      nullptr, [&](void*) { (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, k_services + service); });
  auto key = platform::RegKey::create(HKEY_LOCAL_MACHINE, k_services + service);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->write_dword(L"Start", 4));
  ASSERT_TRUE(key->write_dword(L"Type", 0x10));
  const auto name = platform::to_utf8(service);
  struct Case {
    std::string original;
    std::string error;
  };
  const Case cases[] = {
      {"2",
       "这条服务记录没有本程序留下的校验（可能写于本程序开始校验记录之前，也可能被改动过），未恢复。"
       "如需恢复，请以管理员身份运行: sc config \"" +
           name + "\" start= auto，或在「服务」中把「旧的同步服务」的启动类型改回「自动」"},
      {"3",
       "这条服务记录没有本程序留下的校验（可能写于本程序开始校验记录之前，也可能被改动过），未恢复。"
       "如需恢复，请以管理员身份运行: sc config \"" +
           name + "\" start= demand，或在「服务」中把「旧的同步服务」的启动类型改回「手动」"},
      {"x", "这条记录与本程序写下时的校验不符，未恢复"},  // nothing to tell from
  };
  for (const auto& c : cases) {
    Json file = Json::array({Json{{"id", "1-0"},
                                  {"name", "旧的同步服务"},
                                  {"kind", "service"},
                                  {"location", name},
                                  {"original_state", c.original},
                                  {"timestamp", 1}}});
    ASSERT_TRUE(platform::write_file(dir / L"startup-optimizations.json", file.dump()));
    EXPECT_EQ(error_of(call(table, "restore_startup_entry", Json{{"recordId", "1-0"}}, app)), c.error);
    auto start = platform::read_exact_dword(*key, L"Start");
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, 4u) << c.original;
  }
}

// Turned off and restored through the command table with Wine's reg.exe;
// run.sh has Python decode the key's exports before, between and after
// (startup_export_oracle.py), so the expectation comes from Wine's reg tool.
TEST(StartupCommands, RunValuesComeBackWithTheirType) {
  const fs::path out = L"C:\\marsolin-test\\registry-out";
  fs::create_directories(out);
  test_support::ScratchFolder dir(L"startup-typed");
  test_support::FakeFacts facts;
  facts.exe = dir / L"marsolin.exe";
  auto app = test_support::app_with(facts);
  using ipc::testing::call;
  const auto& table = ipc::command_table();
  auto reg = platform::system_tool_lookup()->find(L"reg.exe");
  ASSERT_TRUE(reg);
  auto export_run = [&](const wchar_t* file) {
    auto done = platform::run_captured(*reg, {L"export", L"HKCU\\" + k_run, (out / file).native(), L"/y"});
    ASSERT_TRUE(done);
    ASSERT_EQ(done->exit_code, 0u) << done->err;
  };
  auto key = platform::RegKey::create(HKEY_CURRENT_USER, k_run);
  ASSERT_TRUE(key);
  const std::pair<std::wstring, platform::RegValue> values[] = {
      {L"MarsolinOracleExpand",
       {L"MarsolinOracleExpand", REG_EXPAND_SZ, utf16_bytes(with_nuls(L"%SystemRoot%\\system32\\notepad.exe /min\0"))}},
      {L"MarsolinOracleMulti",
       {L"MarsolinOracleMulti", REG_MULTI_SZ, utf16_bytes(with_nuls(L"C:\\Tools\\m.exe\0/a b\0第三\0\0"))}},
  };
  for (const auto& [name, value] : values) ASSERT_TRUE(platform::write_value(*key, value));
  (void)key->delete_value(L"MarsolinOracleOld");
  export_run(L"run-before.reg");

  for (const auto& [name, value] : values) {
    auto location = "HKCU\\" + k_run_text + "\\" + platform::to_utf8(name);
    auto off = call(table, "disable_startup_entry", Json{{"location", location}, {"name", "n"}, {"kind", "app"}}, app);
    ASSERT_TRUE(off.reply && off.reply->ok) << (off.reply ? off.reply->value.dump() : "no reply");
  }
  export_run(L"run-off.reg");

  // A record of an older version, without the type.
  auto records = call(table, "list_optimization_records", Json::object(), app);
  ASSERT_TRUE(records.reply && records.reply->ok);
  Json file = records.reply->value;
  ASSERT_EQ(file.size(), 2u);
  file.push_back(Json{{"id", "1-9"},
                      {"name", "old"},
                      {"kind", "app"},
                      {"location", "HKCU\\" + k_run_text + "\\MarsolinOracleOld"},
                      {"original_state", "%SystemRoot%\\old.exe"},
                      {"timestamp", 1}});
  ASSERT_TRUE(platform::write_file(dir / L"startup-optimizations.json", file.dump()));
  for (const auto& record : file) {
    auto on = call(table, "restore_startup_entry", Json{{"recordId", record["id"]}}, app);
    ASSERT_TRUE(on.reply && on.reply->ok) << (on.reply ? on.reply->value.dump() : "no reply");
  }
  export_run(L"run-after.reg");
  for (const auto& [name, value] : values) (void)key->delete_value(name);
  (void)key->delete_value(L"MarsolinOracleOld");
}

// The commands as an elevated copy in `dir` with no trusted home sees them.
std::shared_ptr<ipc::AppHandle> elevated_without_home(test_support::FakeFacts& facts, const fs::path& dir) {
  facts.elevated = true;
  facts.exe = dir / L"marsolin.exe";
  auto services = test_support::services_with(facts);
  services.admin_home = std::make_shared<test_support::RefusedAdminHome>(dir);
  return std::make_shared<test_support::ServicesApp>(std::move(services));
}

// Elevated with no trusted home: an HKCU Run value is turned off and back on
// with its type, its record beside the program as an unelevated run keeps
// it; a machine value is refused for want of the home; and the user's record
// edited to name HKLM is not written there without its digest.
TEST(StartupCommands, PerUserValuesNeedNoHome) {
  test_support::ScratchFolder dir(L"startup-no-home");
  test_support::FakeFacts facts;
  auto app = elevated_without_home(facts, dir.path());
  using ipc::testing::call;
  using ipc::testing::error_of;
  const auto& table = ipc::command_table();
  auto user = platform::RegKey::create(HKEY_CURRENT_USER, k_run);
  auto machine = platform::RegKey::create(HKEY_LOCAL_MACHINE, k_run);
  ASSERT_TRUE(user && machine);
  const auto expand = tag() + L"nohome-expand", plain = tag() + L"nohome-plain", ours = tag() + L"nohome-machine";
  std::shared_ptr<void> cleanup(nullptr, [&](void*) {
    for (const auto& name : {expand, plain}) (void)user->delete_value(name);
    (void)machine->delete_value(ours);
    (void)machine->delete_value(expand);
  });
  ASSERT_TRUE(user->write_string(expand, L"%SystemRoot%\\nohome.exe /tray", REG_EXPAND_SZ));
  ASSERT_TRUE(user->write_string(plain, L"C:\\nohome.exe", REG_SZ));
  ASSERT_TRUE(machine->write_string(ours, L"C:\\machine.exe", REG_SZ));
  auto location = [](const char* root, const std::wstring& name) {
    return std::string(root) + "\\" + k_run_text + "\\" + platform::to_utf8(name);
  };
  for (const auto& name : {expand, plain}) {
    auto off = call(table, "disable_startup_entry",
                    Json{{"location", location("HKCU", name)}, {"name", "n"}, {"kind", "app"}}, app);
    ASSERT_TRUE(off.reply && off.reply->ok) << (off.reply ? off.reply->value.dump() : "no reply");
    EXPECT_FALSE(user->read_text(name));
  }
  EXPECT_TRUE(error_of(call(table, "disable_startup_entry",
                            Json{{"location", location("HKLM", ours)}, {"name", "m"}, {"kind", "app"}}, app))
                  .starts_with("无法使用管理员目录: "));
  EXPECT_TRUE(machine->read_text(ours)) << "a machine value went without its record";

  const fs::path file = dir / L"startup-optimizations.json";
  auto saved = platform::read_file(file);
  ASSERT_TRUE(saved) << "the records are not beside the program";
  Json records = Json::parse(*saved);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["value_type"], "REG_EXPAND_SZ");
  EXPECT_EQ(records[1]["value_type"], "REG_SZ");
  Json moved = records[0];
  moved["id"] = "1-7";
  moved["location"] = location("HKLM", expand);
  records.push_back(moved);
  ASSERT_TRUE(platform::write_file(file, records.dump()));
  EXPECT_TRUE(error_of(call(table, "restore_startup_entry", Json{{"recordId", "1-7"}}, app))
                  .starts_with("这条记录与本程序写下时的校验不符，未恢复"));
  EXPECT_FALSE(machine->read_text(expand)) << "a record edited to name HKLM was written there";

  for (const auto& id : {records[0]["id"], records[1]["id"]}) {
    auto on = call(table, "restore_startup_entry", Json{{"recordId", id}}, app);
    ASSERT_TRUE(on.reply && on.reply->ok) << (on.reply ? on.reply->value.dump() : "no reply");
  }
  for (const auto& [name, type] : {std::pair{expand, REG_EXPAND_SZ}, std::pair{plain, REG_SZ}}) {
    auto back = platform::read_value(*user, name);
    ASSERT_TRUE(back) << platform::to_utf8(name) << " is not back";
    EXPECT_EQ(back->type, static_cast<DWORD>(type)) << platform::to_utf8(name);
  }
  auto left = call(table, "list_optimization_records", Json::object(), app);
  ASSERT_TRUE(left.reply && left.reply->ok);
  ASSERT_EQ(left.reply->value.size(), 1u);
  EXPECT_EQ(left.reply->value[0]["id"], "1-7");
}

// Elevated by another account's password, HKCU is that account's hive, not
// the desktop user's: its Run value is kept and checked as a machine one,
// so a record the desktop user wrote beside the program is not acted on.
TEST(StartupCommands, AnotherAccountsHiveIsKeptAsAMachineOne) {
  test_support::ScratchFolder dir(L"startup-other-account");
  test_support::FakeFacts facts;
  facts.desktop_user = false;
  auto app = elevated_without_home(facts, dir.path());
  using ipc::testing::call;
  using ipc::testing::error_of;
  const auto& table = ipc::command_table();
  auto user = platform::RegKey::create(HKEY_CURRENT_USER, k_run);
  ASSERT_TRUE(user);
  const auto name = tag() + L"other-account";
  std::shared_ptr<void> cleanup(nullptr, [&](void*) { (void)user->delete_value(name); });
  const auto location = "HKCU\\" + k_run_text + "\\" + platform::to_utf8(name);
  ASSERT_TRUE(user->write_string(name, L"C:\\other.exe"));
  EXPECT_TRUE(
      error_of(call(table, "disable_startup_entry", Json{{"location", location}, {"name", "o"}, {"kind", "app"}}, app))
          .starts_with("无法使用管理员目录: "));
  EXPECT_TRUE(user->read_text(name)) << "the value went without its record";

  ASSERT_TRUE(user->delete_value(name));
  Json planted = Json::array({Json{{"id", "1-0"},
                                   {"name", "o"},
                                   {"kind", "app"},
                                   {"location", location},
                                   {"original_state", "C:\\planted.exe"},
                                   {"timestamp", 1}}});
  ASSERT_TRUE(platform::write_file(dir / L"startup-optimizations.json", planted.dump()));
  EXPECT_TRUE(error_of(call(table, "restore_startup_entry", Json{{"recordId", "1-0"}}, app))
                  .starts_with("这条记录与本程序写下时的校验不符，未恢复"));
  EXPECT_FALSE(user->read_text(name)) << "another account's hive took the desktop user's record";

  // The desktop user's own hive takes it: it gives no one more than they have.
  facts.desktop_user = true;
  auto on = call(table, "restore_startup_entry", Json{{"recordId", "1-0"}}, app);
  ASSERT_TRUE(on.reply && on.reply->ok) << (on.reply ? on.reply->value.dump() : "no reply");
  auto back = user->read_text(name);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, L"C:\\planted.exe");
}

}  // namespace
}  // namespace marsolin::registry
