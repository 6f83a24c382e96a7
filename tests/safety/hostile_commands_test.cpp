// Every command that changes the machine, asked through the command table to
// act on a target the program did not find or write. Each must refuse and
// leave the target as it was: real keys, files and processes in the prefix.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ipc/app_handle.h"
#include "ipc/call.h"
#include "ipc/dispatcher.h"

// startup entries and processes
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../migration/sleeper.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/app_fixture.h"
#include "support/fixture.h"
#include "support/scratch.h"
#include "support/services_app.h"
#include "support/stand_in.h"

namespace marsolin::safety {
namespace {

// What one row sets up: the call's arguments, the handle it runs on (the
// default services when empty), whatever must live until the check, and the
// check itself, given the answer.
struct Prepared {
  Json args = Json::object();
  std::shared_ptr<ipc::AppHandle> app;
  std::shared_ptr<void> keep;
  std::function<void(const ipc::testing::Answer&)> check;
};

struct Hostile {
  std::string label;  // gtest name: letters, digits and '_'
  std::string command;
  std::function<Prepared()> prepare;
};

// ---- startup entries and processes -------------------------------------------

std::wstring startup_tag() { return L"marsolin-hostile-" + std::to_wstring(::GetCurrentProcessId()) + L"-"; }

// A service of the test in the prefix's service manager, deleted with the object.
class TestService {
 public:
  TestService(const std::wstring& stem, DWORD start) : name_(startup_tag() + stem) {
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_TRUE(manager);
    auto program = L"\"" + test_support::stand_in_service_program().native() + L"\"";
    service_ =
        ::CreateServiceW(manager, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                         SERVICE_ERROR_IGNORE, program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(service_) << ::GetLastError();
    ::CloseServiceHandle(manager);
  }
  ~TestService() {
    if (!service_) return;
    ::DeleteService(service_);
    ::CloseServiceHandle(service_);
  }
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  const std::wstring& name() const { return name_; }
  std::string location() const { return platform::to_utf8(name_); }
  // Its Start as Wine's reg.exe reads it ("0x3"), not through our own code.
  std::string start_by_reg() const {
    auto reg = platform::system_tool(L"reg.exe");
    if (!reg) return reg.error();
    auto out = platform::run_captured(
        *reg, {L"query", L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name_, L"/v", L"Start"});
    if (!out) return out.error();
    auto at = out->out.find("REG_DWORD");
    if (at == std::string::npos) return out->out;
    auto value = out->out.substr(at + 9);
    auto begin = value.find_first_not_of(" \t");
    auto end = value.find_first_of("\r\n", begin);
    return value.substr(begin, end - begin);
  }

 private:
  std::wstring name_;
  SC_HANDLE service_ = nullptr;
};

// A program folder of the row's own with records planted beside the program:
// the answer must be the refusal, the file as it was and the target unchanged.
struct PlantedRecord {
  marsolin::testing::AppFixture fixture{marsolin::testing::Distribution::portable_manifest, "hostile-records"};
  std::string planted;
  std::filesystem::path file() const { return fixture.exe_dir / L"startup-optimizations.json"; }

  explicit PlantedRecord(const Json& record) {
    planted = Json::array({record}).dump(2);
    marsolin::testing::write_text(file(), planted);
  }
  void expect_kept() const {
    EXPECT_EQ(marsolin::testing::read_text(file()), planted) << "the record stays listed, nothing is written";
  }
};

Json startup_record(const std::string& id, const std::string& kind, const std::string& location,
                    const std::string& original) {
  return Json{{"id", id},
              {"name", "planted"},
              {"kind", kind},
              {"location", location},
              {"original_state", original},
              {"timestamp", 1700000000}};
}

Prepared restore_row(const std::shared_ptr<PlantedRecord>& planted, std::shared_ptr<void> target,
                     std::function<void(const ipc::testing::Answer&)> check) {
  Prepared p;
  p.args = Json{{"recordId", "planted-0"}};
  p.app = planted->fixture.app();
  p.keep = std::make_shared<std::pair<std::shared_ptr<PlantedRecord>, std::shared_ptr<void>>>(planted, target);
  p.check = [planted, check](const ipc::testing::Answer& a) {
    check(a);
    planted->expect_kept();
  };
  return p;
}

// Whether `path` shows up within a few seconds of being looked for.
bool shows_up(const std::filesystem::path& path) {
  for (int i = 0; i < 50; ++i) {
    if (platform::path_exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return platform::path_exists(path);
}

std::vector<Hostile> startup_and_process_rows() {
  using ipc::testing::error_of;
  std::vector<Hostile> rows;

  rows.push_back({"demand_start_service", "disable_startup_entry", [] {
                    auto service = std::make_shared<TestService>(L"demand", SERVICE_DEMAND_START);
                    auto fixture = std::make_shared<marsolin::testing::AppFixture>(
                        marsolin::testing::Distribution::portable_manifest, "hostile-startup");
                    Prepared p;
                    p.args = Json{{"location", service->location()}, {"name", "x"}, {"kind", "service"}};
                    p.app = fixture->app();
                    p.keep = fixture;
                    p.check = [service, fixture](const ipc::testing::Answer& a) {
                      EXPECT_EQ(error_of(a), "这个服务不在启动项列表中，未修改");
                      EXPECT_EQ(service->start_by_reg(), "0x3");
                      EXPECT_FALSE(platform::path_exists(fixture->exe_dir / L"startup-optimizations.json"));
                    };
                    return p;
                  }});

  // Wine makes the task but its schtasks refuses /DISABLE and does nothing on
  // /ENABLE, so the task cannot witness a change: a recording stand-in in
  // place of schtasks does, and must never have been started.
  rows.push_back({"system_task", "disable_startup_entry", [] {
                    const std::string task = "\\Microsoft\\Windows\\" + platform::to_utf8(startup_tag()) + "task";
                    auto tools = std::make_shared<test_support::StandInTools>(L"hostile-schtasks");
                    tools->install(L"schtasks.exe", "record calls.txt\nexit 0\n");
                    auto fixture = std::make_shared<marsolin::testing::AppFixture>(
                        marsolin::testing::Distribution::portable_manifest, "hostile-task");
                    ipc::Services services = fixture->app()->services();
                    services.tools = std::shared_ptr<const platform::ToolLookup>(tools, &tools->lookup());
                    Prepared p;
                    p.args = Json{{"location", task}, {"name", "x"}, {"kind", "task"}};
                    p.app = std::make_shared<test_support::ServicesApp>(services);
                    p.keep = std::make_shared<std::pair<decltype(tools), decltype(fixture)>>(tools, fixture);
                    p.check = [tools, fixture](const ipc::testing::Answer& a) {
                      EXPECT_EQ(error_of(a), "系统自带的计划任务，未修改");
                      EXPECT_FALSE(platform::path_exists(tools->file(L"calls.txt"))) << "schtasks was started";
                      EXPECT_FALSE(platform::path_exists(fixture->exe_dir / L"startup-optimizations.json"));
                    };
                    return p;
                  }});

  rows.push_back({"sleeper_of_another_name", "end_blocking_processes", [] {
                    auto dir = std::make_shared<test_support::ScratchFolder>(L"hostile-sleeper");
                    auto sleeper = std::make_shared<migration::testing::Sleeper>(*dir / L"bin" / L"sleeper.exe");
                    EXPECT_TRUE(sleeper->running());
                    Prepared p;
                    p.args = Json{{"names", Json::array({"sleeper.exe"})}};
                    p.keep = dir;
                    p.check = [dir, sleeper](const ipc::testing::Answer& a) {
                      EXPECT_EQ(error_of(a), "sleeper.exe: 不是迁移前检查报告的程序，未结束");
                      ::Sleep(500);
                      EXPECT_TRUE(sleeper->running());
                    };
                    return p;
                  }});

  rows.push_back({"batch_file", "open_file", [] {
                    auto dir = std::make_shared<test_support::ScratchFolder>(L"hostile-open");
                    marsolin::testing::write_text(*dir / L"run.bat", "@echo ran> \"%~dp0marker.txt\"\r\n");
                    Prepared p;
                    p.args = Json{{"path", platform::to_utf8((*dir / L"run.bat").native())}};
                    p.keep = dir;
                    p.check = [dir](const ipc::testing::Answer& a) {
                      EXPECT_EQ(error_of(a), "无法打开文件: 程序和脚本不能这样打开");
                      EXPECT_FALSE(shows_up(*dir / L"marker.txt")) << "the script ran";
                    };
                    return p;
                  }});

  // Answered within the call's wait, not left blocking the main thread.
  rows.push_back({"path_of_70000_characters", "open_file", [] {
                    Prepared p;
                    std::string path = "C:\\";
                    path.append(70000, 'a');
                    path += ".txt";
                    p.args = Json{{"path", path}};
                    p.check = [](const ipc::testing::Answer& a) { EXPECT_EQ(error_of(a), "无法打开文件: 路径过长"); };
                    return p;
                  }});

  rows.push_back({"record_outside_run_keys", "restore_startup_entry", [] {
                    auto key_path = L"Software\\" + startup_tag() + L"planted";
                    auto key = platform::RegKey::create(HKEY_CURRENT_USER, key_path);
                    EXPECT_TRUE(key);
                    std::shared_ptr<void> target(
                        nullptr, [key_path](void*) { (void)platform::delete_key_tree(HKEY_CURRENT_USER, key_path); });
                    const std::string location = "HKCU\\" + platform::to_utf8(key_path) + "\\evil";
                    auto planted =
                        std::make_shared<PlantedRecord>(startup_record("planted-0", "app", location, "C:\\evil.exe"));
                    return restore_row(planted, target, [key_path, location](const ipc::testing::Answer& a) {
                      EXPECT_EQ(error_of(a), "启动项位置无效: " + location);
                      auto key = platform::RegKey::open(HKEY_CURRENT_USER, key_path);
                      ASSERT_TRUE(key);
                      EXPECT_FALSE(key->read_text(L"evil")) << "the value was written";
                    });
                  }});

  // A service record the restore must not act on: the service's Start as
  // Wine's reg reads it stays what the row made it.
  struct ServiceRecordCase {
    const char* label;
    const wchar_t* stem;
    DWORD start;
    const char* recorded;
    const char* error;
    const char* start_after;
  };
  const ServiceRecordCase service_cases[] = {
      {"record_of_a_service_not_disabled", L"manual", SERVICE_DEMAND_START, "2",
       "这个服务现在不是本程序禁用的状态，未恢复", "0x3"},
      {"record_of_another_start_type", L"boot", SERVICE_DISABLED, "0", "记录里的启动类型不是本程序改动的，未恢复",
       "0x4"},
  };
  for (const auto& c : service_cases) {
    rows.push_back({c.label, "restore_startup_entry", [c] {
                      auto service = std::make_shared<TestService>(c.stem, c.start);
                      auto planted = std::make_shared<PlantedRecord>(
                          startup_record("planted-0", "service", service->location(), c.recorded));
                      return restore_row(planted, service, [service, c](const ipc::testing::Answer& a) {
                        EXPECT_EQ(error_of(a), c.error);
                        EXPECT_EQ(service->start_by_reg(), c.start_after);
                      });
                    }});
  }
  return rows;
}

// ---- the deleting engines ----------------------------------------------------

std::vector<Hostile> deleting_engine_rows() { return {}; }

// ---- records and backups read back from disk -----------------------------------

std::vector<Hostile> record_rows() { return {}; }

std::vector<Hostile> all_rows() {
  std::vector<Hostile> rows;
  for (auto part : {startup_and_process_rows, deleting_engine_rows, record_rows})
    for (auto& row : part()) rows.push_back(std::move(row));
  return rows;
}

class HostileTarget : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileTarget, IsRefusedAndLeftAsItWas) {
  const Hostile& row = GetParam();
  Prepared p = row.prepare();
  auto answer = ipc::testing::call(ipc::command_table(), row.command, p.args, p.app);
  ASSERT_TRUE(answer.dispatched) << row.command;
  ASSERT_TRUE(answer.reply) << row.command << " gave no answer";
  p.check(answer);
}

INSTANTIATE_TEST_SUITE_P(Commands, HostileTarget, ::testing::ValuesIn(all_rows()),
                         [](const auto& info) { return info.param.command + "_" + info.param.label; });

// GoogleTest fails a parameterised suite with no rows; until the rows exist
// this keeps the suite honest about being empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileTarget);

}  // namespace
}  // namespace marsolin::safety
