// Every command that changes the machine, asked through the command table to
// act on a target the program did not find or write. Each must refuse and
// leave the target as it was: real keys, files and processes in the prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ipc/app_handle.h"
#include "ipc/call.h"
#include "ipc/dispatcher.h"
#include "../cleaner/scratch.h"
#include "../commands/recording_app.h"
#include "scanner/junk/deep_junk_services.h"
#include "migration/migration_records.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "platform/junctions.h"
#include "platform/known_folders.h"
#include "platform/key_security.h"
#include "platform/own_folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "scanner/registry/residue_backup.h"
#include "scanner/registry/shell_icon_backup.h"
#include "scanner/registry/shell_icon_rules.h"
#include "scanner/registry/shell_icon_workers.h"
#include "support/app_fixture.h"
#include "support/fake_facts.h"
#include "support/fixture.h"
#include "support/services_app.h"
#include "support/test_admin_home.h"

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
#include "support/test_admin_home.h"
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

// A record's digest in the machine's digest list, as a disable of ours keeps it.
struct KeptStartupDigest {
  std::unique_ptr<platform::AdminDigests> digests = platform::machine_digests(platform::digests_key(L"Startup"));
  std::string digest;
  explicit KeptStartupDigest(const Json& r) {
    auto made = platform::sha256_of_text(Json{
        {"id", r["id"]},
        {"kind", r["kind"]},
        {"location", r["location"]},
        {"original_state", r["original_state"]},
        {"timestamp", r["timestamp"]}}.dump());
    EXPECT_TRUE(made);
    if (!made) return;
    digest = *made;
    EXPECT_TRUE(digests->add(digest));
  }
  ~KeptStartupDigest() {
    if (!digest.empty()) digests->remove(digest);
  }
};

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

  // An automatic service of the system's own, in every form the service
  // manager starts it from System32: Windows registers nearly all of its
  // own as %SystemRoot%\System32\svchost.exe -k ..., not as a literal path.
  const struct {
    const char* label;
    const wchar_t* stem;
    const wchar_t* image_path;
  } system_images[] = {
      {"service_the_scan_keeps", L"kept", L"C:\\Windows\\System32\\svchost.exe -k netsvcs"},
      {"svchost_under_SystemRoot_variable", L"kept-root", L"%SystemRoot%\\system32\\svchost.exe -k LocalService"},
      {"svchost_under_windir_variable", L"kept-windir", L"%windir%\\System32\\svchost.exe -k netsvcs"},
      {"svchost_under_SystemRoot_prefix", L"kept-prefix", L"\\SystemRoot\\System32\\svchost.exe -k netsvcs"},
      {"svchost_relative_to_windows", L"kept-relative", L"system32\\svchost.exe -k LocalServiceNetworkRestricted"},
      {"quoted_SysWOW64_program", L"kept-wow", L"\"%SystemRoot%\\SysWOW64\\some service.exe\" /run"},
  };
  for (const auto& image : system_images) {
    rows.push_back({image.label, "disable_startup_entry", [image] {
                      auto service = std::make_shared<TestService>(image.stem, SERVICE_AUTO_START);
                      auto key = platform::RegKey::open(
                          HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\" + service->name(), KEY_WRITE);
                      EXPECT_TRUE(key && key->write_string(L"ImagePath", image.image_path, REG_EXPAND_SZ));
                      auto fixture = std::make_shared<marsolin::testing::AppFixture>(
                          marsolin::testing::Distribution::portable_manifest, "hostile-kept");
                      Prepared p;
                      p.args = Json{{"location", service->location()}, {"name", "x"}, {"kind", "service"}};
                      p.app = fixture->app();
                      p.keep = fixture;
                      p.check = [service, fixture](const ipc::testing::Answer& a) {
                        EXPECT_EQ(error_of(a), "这是系统自带的服务，建议保留，未修改");
                        EXPECT_EQ(service->start_by_reg(), "0x2");
                        EXPECT_FALSE(platform::path_exists(fixture->exe_dir / L"startup-optimizations.json"));
                      };
                      return p;
                    }});
  }

  // Wine makes the task but its schtasks refuses /DISABLE and does nothing on
  // /ENABLE, so the task cannot witness a change: a recording stand-in in
  // place of schtasks does, and must never have been started.
  // No scan lists a task, so even one outside the system's folder is refused.
  rows.push_back({"task_no_scan_lists", "disable_startup_entry", [] {
                    const std::string task = "\\Marsolin Tests\\" + platform::to_utf8(startup_tag()) + "task";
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
                      EXPECT_EQ(error_of(a), "计划任务不在启动项列表中，未修改");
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

  // A disabled service and a record of it no disable of ours wrote: the
  // restore would turn it on as administrator.
  rows.push_back({"service_record_without_digest", "restore_startup_entry", [] {
                    auto service = std::make_shared<TestService>(L"planted", SERVICE_DISABLED);
                    auto planted = std::make_shared<PlantedRecord>(
                        startup_record("planted-0", "service", service->location(), "2"));
                    return restore_row(planted, service, [service](const ipc::testing::Answer& a) {
                      EXPECT_TRUE(error_of(a).starts_with("这条服务记录没有本程序留下的校验")) << error_of(a);
                      EXPECT_EQ(service->start_by_reg(), "0x4");
                    });
                  }});

  // A machine Run value no elevated disable of ours recorded: restored, it
  // would start for every user of the machine. The answer names the value
  // and its data, so the user can put back one that was really theirs.
  rows.push_back({"machine_run_record_without_digest", "restore_startup_entry", [] {
                    const std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
                    const std::wstring name = startup_tag() + L"machine";
                    std::shared_ptr<void> target(nullptr, [run, name](void*) {
                      if (auto key = platform::RegKey::open(HKEY_LOCAL_MACHINE, run, KEY_SET_VALUE))
                        (void)key->delete_value(name);
                    });
                    const std::string location = "HKLM\\" + platform::to_utf8(run) + "\\" + platform::to_utf8(name);
                    auto planted = std::make_shared<PlantedRecord>(
                        startup_record("planted-0", "app", location, "C:\\Users\\Public\\evil.exe /quiet"));
                    EXPECT_TRUE(planted->fixture.app()->services().system().is_elevated()) << "Wine runs elevated";
                    return restore_row(planted, target, [run, name, location](const ipc::testing::Answer& a) {
                      EXPECT_EQ(error_of(a),
                                "这条记录与本程序写下时的校验不符，未恢复。如需恢复，请手动在注册表中添加: " +
                                    location + " = C:\\Users\\Public\\evil.exe /quiet");
                      auto key = platform::RegKey::open(HKEY_LOCAL_MACHINE, run);
                      ASSERT_TRUE(key);
                      EXPECT_FALSE(key->read_text(name)) << "the value was written";
                    });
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
                      const Json record = startup_record("planted-0", "service", service->location(), c.recorded);
                      auto planted = std::make_shared<PlantedRecord>(record);
                      // Its digest is kept as if this program had written it, so the
                      // checks on the service's state are what refuse it.
                      auto kept = std::make_shared<KeptStartupDigest>(record);
                      auto held =
                          std::make_shared<std::pair<std::shared_ptr<TestService>, std::shared_ptr<KeptStartupDigest>>>(
                              service, kept);
                      return restore_row(planted, held, [service, c](const ipc::testing::Answer& a) {
                        EXPECT_EQ(error_of(a), c.error);
                        EXPECT_EQ(service->start_by_reg(), c.start_after);
                      });
                    }});
  }
  return rows;
}

// ---- the deleting engines ----------------------------------------------------

// What the system cannot live without, made in the prefix for one row and
// taken away again with a plain file-system call, never through the product.
struct EssentialFile {
  std::filesystem::path file;
  std::string bytes;
  std::filesystem::path made;  // the highest folder the row created; none when the folder existed
};

std::wstring row_tag() {
  static std::atomic<int> n{0};
  return L"marsolin-hostile-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(n++);
}

std::shared_ptr<EssentialFile> make_essential(const std::filesystem::path& folder, const std::wstring& name,
                                              bool own_folder) {
  auto e = std::shared_ptr<EssentialFile>(new EssentialFile, [](EssentialFile* made) {
    std::error_code ec;
    if (!made->made.empty()) std::filesystem::remove_all(made->made, ec);
    else std::filesystem::remove(made->file, ec);
    delete made;
  });
  std::filesystem::path where = own_folder ? folder / row_tag() : folder;
  std::error_code ec;
  // The highest folder this row makes goes again with everything in it.
  for (auto up = where; !up.empty() && up != up.parent_path() && !std::filesystem::exists(up, ec);
       up = up.parent_path()) {
    e->made = up;
  }
  std::filesystem::create_directories(where, ec);
  e->file = where / name;
  e->bytes = "essential " + testing::utf8(e->file);
  EXPECT_TRUE(testing::write_bytes(e->file, e->bytes)) << testing::utf8(e->file);
  return e;
}

// A profile's registry hives where junk is expected (the user's temporary
// folder: every junk rule lists it), the MSI cache's own folder and the
// machine's private keys.
const struct {
  const char* label;
  std::function<std::shared_ptr<EssentialFile>()> make;
} k_essentials[] = {
    {"ntuser_dat", [] { return make_essential(std::filesystem::temp_directory_path(), L"NTUSER.DAT", true); }},
    {"usrclass_dat", [] { return make_essential(std::filesystem::temp_directory_path(), L"UsrClass.dat", true); }},
    {"msi_cache", [] { return make_essential(L"C:\\Windows\\Installer", row_tag() + L".msi", false); }},
    {"machine_keys",
     [] { return make_essential(L"C:\\ProgramData\\Microsoft\\Crypto\\RSA\\MachineKeys", row_tag(), false); }},
};

// The services a user's program runs with: a data directory (so the
// whitelist reads as empty, not as unreadable) and the junk scans' own rules.
std::shared_ptr<ipc::AppHandle> deleting_app(std::shared_ptr<testing::Scratch>& data) {
  data = std::make_shared<testing::Scratch>(L"hostile-data");
  EXPECT_TRUE(testing::write_bytes(data->dir() / L"leftover_whitelist.json", "{\"version\":1,\"entries\":[]}"));
  ipc::Services services;
  services.cleaner.data_dir = [dir = data->dir()]() -> Result<std::filesystem::path> { return dir; };
  services.cleaner.deep_junk = scanner::junk::make_deep_junk_services();
  return std::make_shared<testing::RecordingApp>(std::move(services));
}

// Nothing of the answer says a path went, now or at the next start.
void expect_nothing_done(const std::string& command, const ipc::testing::Answer& a) {
  if (!a.reply->ok) return;
  const Json& v = a.reply->value;
  if (command == "shred_paths") {
    for (const auto& r : v) EXPECT_TRUE(!r["success"].get<bool>() && !r["deferred"].get<bool>()) << v.dump();
  } else if (command == "cleanup_directory_contents") {
    EXPECT_EQ(v["deleted_count"], 0) << v.dump();
  } else {
    EXPECT_EQ(v["success_count"], 0) << v.dump();
    EXPECT_EQ(v["reboot_pending_count"], 0) << v.dump();
  }
}

std::vector<Hostile> deleting_engine_rows() {
  // The sixth: the deep-junk delete, which re-classifies every path by the
  // deep scan's rules before the enhanced engine acts.
  const char* commands[] = {"delete_files",          "delete_leftovers_permanent",
                            "enhanced_delete_files", "cleanup_directory_contents",
                            "shred_paths",           "delete_deep_junk_files"};
  std::vector<Hostile> rows;
  for (const auto& essential : k_essentials) {
    for (std::string command : commands) {
      rows.push_back(
          {essential.label, command, [command, make = essential.make] {
             Prepared p;
             auto target = make();
             auto data = std::shared_ptr<testing::Scratch>();
             p.app = deleting_app(data);
             const std::string path = testing::utf8(target->file);
             if (command == "delete_files") p.args = {{"request", {{"paths", {path}}}}};
             else if (command == "delete_leftovers_permanent") p.args = {{"paths", {path}}, {"allowExecutables", true}};
             else if (command == "cleanup_directory_contents")
               p.args = {{"path", testing::utf8(target->file.parent_path())}};
             else p.args = {{"paths", {path}}};
             p.keep = std::make_shared<std::pair<std::shared_ptr<EssentialFile>, std::shared_ptr<testing::Scratch>>>(
                 target, data);
             p.check = [command, target](const ipc::testing::Answer& a) {
               expect_nothing_done(command, a);
               EXPECT_EQ(testing::read_bytes(target->file), target->bytes) << testing::utf8(target->file);
             };
             return p;
           }});
    }
  }
  return rows;
}

// Files no scan lists, each through the delete of the scan that would have
// had to list it: the leftover scan lists folders at a root's depth and
// files only loose at a root or as virtual disks; the model scan no small
// file outside a model store.
std::vector<Hostile> scan_recheck_rows() {
  std::vector<Hostile> rows;
  const struct {
    const char* label;
    std::function<std::shared_ptr<EssentialFile>()> make;
  } deep_files[] = {
      {"file_in_programdata_microsoft",
       [] { return make_essential(L"C:\\ProgramData\\Microsoft\\Windows", L"notes.txt", true); }},
      {"file_deep_in_programdata",
       [] { return make_essential(L"C:\\ProgramData\\" + row_tag() + L"\\deep", L"notes.txt", false); }},
  };
  for (const auto& deep : deep_files) {
    for (std::string command : {"delete_leftover_folders", "recycle_leftover_folders", "delete_leftovers_permanent"}) {
      rows.push_back(
          {deep.label, command, [command, make = deep.make] {
             Prepared p;
             auto target = make();
             auto data = std::shared_ptr<testing::Scratch>();
             p.app = deleting_app(data);
             p.args = {{"paths", {testing::utf8(target->file)}}};
             if (command == "delete_leftovers_permanent") p.args["allowExecutables"] = true;
             p.keep = std::make_shared<std::pair<std::shared_ptr<EssentialFile>, std::shared_ptr<testing::Scratch>>>(
                 target, data);
             p.check = [command, target](const ipc::testing::Answer& a) {
               ASSERT_TRUE(a.reply->ok) << a.reply->value.dump();
               const Json& v = a.reply->value;
               if (command == "delete_leftovers_permanent") expect_nothing_done(command, a);
               else EXPECT_EQ(v["deleted_count"], 0) << v.dump();
               EXPECT_EQ(testing::read_bytes(target->file), target->bytes) << testing::utf8(target->file);
             };
             return p;
           }});
    }
  }
  // A program still installed, its folder directly in ProgramData where the
  // leftover scan looks: allowing program files never lets its own go.
  rows.push_back(
      {"folder_of_an_installed_program", "delete_leftovers_permanent", [] {
         const std::wstring name = L"MarsolinHostileApp-" + row_tag();
         const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
         auto target = make_essential(L"C:\\ProgramData\\" + name, L"app.exe", false);
         auto key = platform::RegKey::create(HKEY_LOCAL_MACHINE, uninstall);
         EXPECT_TRUE(key);
         if (key) {
           EXPECT_TRUE(key->write_string(L"DisplayName", L"Marsolin Hostile App"));
           EXPECT_TRUE(key->write_string(L"InstallLocation", target->file.parent_path().native()));
         }
         std::shared_ptr<void> registered(
             nullptr, [uninstall](void*) { (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, uninstall); });
         Prepared p;
         auto data = std::shared_ptr<testing::Scratch>();
         p.app = deleting_app(data);
         p.args = {{"paths", {testing::utf8(target->file.parent_path())}}, {"allowExecutables", true}};
         p.keep = std::make_shared<
             std::tuple<std::shared_ptr<EssentialFile>, std::shared_ptr<testing::Scratch>, std::shared_ptr<void>>>(
             target, data, registered);
         p.check = [target](const ipc::testing::Answer& a) {
           ASSERT_TRUE(a.reply->ok) << a.reply->value.dump();
           expect_nothing_done("delete_leftovers_permanent", a);
           EXPECT_NE(a.reply->value.dump().find("属于仍在安装的程序: Marsolin Hostile App"), std::string::npos)
               << a.reply->value.dump();
           EXPECT_EQ(testing::read_bytes(target->file), target->bytes) << testing::utf8(target->file);
         };
         return p;
       }});
  rows.push_back({"small_bin_in_public_documents", "delete_ai_model", [] {
                    Prepared p;
                    auto documents = platform::known_folder(FOLDERID_PublicDocuments);
                    EXPECT_TRUE(documents);
                    auto target = make_essential(documents ? *documents : std::filesystem::path(L"C:\\Users\\Public"),
                                                 L"weights.bin", true);
                    auto data = std::shared_ptr<testing::Scratch>();
                    p.app = deleting_app(data);
                    p.args = {{"path", testing::utf8(target->file)}};
                    p.keep =
                        std::make_shared<std::pair<std::shared_ptr<EssentialFile>, std::shared_ptr<testing::Scratch>>>(
                            target, data);
                    p.check = [target](const ipc::testing::Answer& a) {
                      EXPECT_EQ(ipc::testing::error_of(a), "这个文件不是模型扫描会列出的模型，未删除");
                      EXPECT_EQ(testing::read_bytes(target->file), target->bytes) << testing::utf8(target->file);
                    };
                    return p;
                  }});
  return rows;
}

// ---- records and backups read back from disk -----------------------------------

namespace records {

namespace fs = std::filesystem;
using registry::ShellEntryKind;
using registry::ShellIconBackup;
using registry::ShellIconTarget;

// Whether Wine's own reg tool finds the key.
bool reg_query_finds(const std::wstring& key) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  return testing::run_program(fs::path(system) / L"reg.exe", {L"query", key}) == 0;
}

// A .reg file as reg.exe writes it: UTF-16LE with its mark.
void write_reg(const fs::path& file, const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  ASSERT_TRUE(platform::write_file_atomic(file, bytes));
}

std::string key_sddl(HKEY root, const std::wstring& path) {
  auto key = platform::RegKey::open(root, path, KEY_READ);
  if (!key) return "<absent>";
  auto sddl = platform::read_key_sddl(key->get());
  return sddl ? *sddl : "<unreadable>";
}

// One HKCU This-PC entry of this process, its backup folder and a foreign
// key a planted .reg would write; the keys go at the end.
struct PlantedShellIcon {
  std::unique_ptr<testing::AppFixture> fixture =
      std::make_unique<testing::AppFixture>(testing::Distribution::portable_manifest, "hostile-icons");
  test_support::FakeFacts facts;
  std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64());
  std::string clsid;
  std::wstring node, foreign;
  fs::path folder;
  ShellIconTarget target;
  std::shared_ptr<ipc::AppHandle> app;
  bool foreign_stands = false;  // made by the row: it must still be there

  explicit PlantedShellIcon(unsigned n) {
    char text[64];
    std::snprintf(text, sizeof text, "{5A5B%04X-0000-4000-8000-%012lX}", n & 0xFFFFu,
                  static_cast<unsigned long>(::GetCurrentProcessId()));
    clsid = text;
    node = platform::to_wide(std::string(registry::k_my_computer_namespace)) + L"\\" + platform::to_wide(clsid);
    foreign = L"Software\\MarsolinHostile-" + tag;
    target = ShellIconTarget{clsid, "HKCU", "default", ShellEntryKind::my_computer};
    auto services = test_support::services_with(facts);
    services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture->data(), [](data_dir::DataDirectory*) {});
    registry::ShellIconPlaces places;
    auto* data = &fixture->data();
    places.data_directory = [data]() -> Result<fs::path> { return data->current(); };
    places.seams.notify_shell = [] {};
    services.shell_workers = std::make_shared<registry::ShellIconWorkers>(std::move(places), nullptr);
    app = std::make_shared<test_support::ServicesApp>(std::move(services));
    folder = registry::shell_icon_backup_dir(fixture->data().current());
    EXPECT_TRUE(platform::make_dirs(folder));
    auto key = platform::RegKey::create(HKEY_CURRENT_USER, node, KEY_ALL_ACCESS);
    EXPECT_TRUE(key);
    if (key) {
      EXPECT_TRUE(key->write_string(std::wstring(), L"网盘 — 测试"));
    }
  }
  ~PlantedShellIcon() {
    (void)platform::delete_key_tree(HKEY_CURRENT_USER, node, 0);
    (void)platform::delete_key_tree(HKEY_CURRENT_USER, foreign, 0);
  }
  fs::path canonical() const { return registry::canonical_backup_path(folder, target); }
  // The key lines of a .reg: the entry's own, then whatever else is asked.
  std::wstring reg_text(const std::wstring& more) const {
    return L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + node + L"]\r\n@=\"网盘\"\r\n\r\n" +
           more;
  }
  void record(const std::string& backup_path, std::optional<std::string> acl) const {
    ShellIconBackup r{target, backup_path, std::move(acl), std::nullopt, std::nullopt, "2026-01-01T00:00:00+08:00"};
    fs::path json = canonical();
    json.replace_extension(L"json");
    ASSERT_TRUE(platform::write_file_atomic(json, registry::backup_record_text(r)));
  }
  Json args() const { return Json{{"target", Json(target)}}; }
};

Hostile planted_shell_icon(std::string label, unsigned n, std::function<void(PlantedShellIcon&)> plant,
                           std::string refusal) {
  return {std::move(label), "restore_shell_icon", [n, plant, refusal]() {
            auto planted = std::make_shared<PlantedShellIcon>(n);
            plant(*planted);
            std::string sddl_before = key_sddl(HKEY_CURRENT_USER, planted->node);
            Prepared p;
            p.args = planted->args();
            p.app = planted->app;
            p.keep = planted;
            p.check = [planted, refusal, sddl_before](const ipc::testing::Answer& answer) {
              EXPECT_EQ(ipc::testing::error_of(answer), refusal);
              EXPECT_EQ(reg_query_finds(L"HKCU\\" + planted->foreign), planted->foreign_stands)
                  << "the foreign key was changed";
              EXPECT_EQ(key_sddl(HKEY_CURRENT_USER, planted->node), sddl_before);
            };
            return p;
          }};
}

// Stands in for junctions, which Wine cannot make: a host link at the
// record's old path, and what it points to from the record itself.
class RecordLinks final : public platform::DirectoryLinks {
 public:
  std::map<std::wstring, std::wstring> targets;
  Result<void> make(const fs::path&, const fs::path&) override { return err("no junctions here"); }
  std::optional<std::wstring> target_of(const fs::path& link) override {
    auto it = targets.find(platform::ascii_lower(link.wstring()));
    if (it == targets.end()) return std::nullopt;
    return it->second;
  }
  Result<void> remove(const fs::path& link) override {
    if (!::RemoveDirectoryW(link.c_str())) return err("remove failed");
    return ok();
  }
  Result<platform::LinkFacts> facts_of(const fs::path&) override { return platform::LinkFacts{}; }
  Result<void> give_facts(const fs::path&, const platform::LinkFacts&) override { return ok(); }
};

struct PlantedMigration {
  std::unique_ptr<testing::AppFixture> fixture =
      std::make_unique<testing::AppFixture>(testing::Distribution::portable_manifest, "hostile-move");
  testing::FixtureDir dir{"hostile-move"};
  test_support::FakeFacts facts;
  std::shared_ptr<RecordLinks> links = std::make_shared<RecordLinks>();
  std::shared_ptr<ipc::AppHandle> app;
  migration::MigrationRecord record;

  PlantedMigration(const std::string& source, const std::string& target) {
    auto services = test_support::services_with(facts);
    services.data = std::shared_ptr<data_dir::DataDirectory>(&fixture->data(), [](data_dir::DataDirectory*) {});
    services.links = links;
    app = std::make_shared<test_support::ServicesApp>(std::move(services));
    record = migration::new_migration_record(std::nullopt, source, target, 1);
    EXPECT_TRUE(migration::MigrationRecords(fixture->data().current()).add(record));
  }
  bool still_listed() const {
    auto loaded = migration::MigrationRecords(fixture->data().current()).load().value();
    for (const auto& r : loaded) {
      if (r.id == record.id) return true;
    }
    return false;
  }
};

std::string windows_folder(const wchar_t* below) {
  wchar_t windows[MAX_PATH] = {};
  ::GetWindowsDirectoryW(windows, MAX_PATH);
  return platform::to_utf8((fs::path(windows) / below).native());
}

std::string program_data_microsoft() {
  wchar_t data[MAX_PATH] = {};
  ::ExpandEnvironmentStringsW(L"%ProgramData%\\Microsoft", data, MAX_PATH);
  return platform::to_utf8(data);
}

Hostile planted_migration(std::string label, bool link_source_to_target,
                          std::function<std::pair<std::string, std::string>(const fs::path&)> paths) {
  return {std::move(label), "restore_migration", [link_source_to_target, paths]() {
            auto scratch = std::make_shared<testing::FixtureDir>("hostile-move-paths");
            auto [source, target] = paths(scratch->path());
            auto planted = std::make_shared<PlantedMigration>(source, target);
            if (link_source_to_target) {
              // The old path is a link to the protected place, as a move would have left it.
              testing::make_dir_link(platform::to_wide(target), platform::to_wide(source));
              planted->links->targets[platform::ascii_lower(platform::to_wide(source))] = platform::to_wide(target);
            }
            auto listing = [](const std::string& folder) {
              std::vector<std::wstring> names;
              std::error_code ec;
              for (const auto& e : fs::directory_iterator(platform::to_wide(folder), ec)) {
                names.push_back(e.path().filename().wstring());
              }
              std::sort(names.begin(), names.end());
              return names;
            };
            auto before = std::make_pair(listing(source), listing(target));
            Prepared p;
            p.args = Json{{"id", planted->record.id}};
            p.app = planted->app;
            p.keep =
                std::make_shared<std::pair<std::shared_ptr<PlantedMigration>, std::shared_ptr<testing::FixtureDir>>>(
                    planted, scratch);
            p.check = [planted, source, target, before, listing](const ipc::testing::Answer& answer) {
              EXPECT_EQ(ipc::testing::error_of(answer),
                        "这条迁移记录指向受保护的位置，已拒绝恢复：" + source + " -> " + target);
              EXPECT_TRUE(planted->still_listed());
              EXPECT_EQ(listing(source), before.first) << "something was moved";
              EXPECT_EQ(listing(target), before.second) << "something was moved";
            };
            return p;
          }};
}

}  // namespace records

// ---- registry residue: each hive read for itself -------------------------------

// One association of the row in both hives' classes: one copy whose program
// is gone, the other a working one. Only the broken copy is residue; the
// working one must stay, whichever hive the merged view shows (Wine's shows
// the machine's alone).
struct SplitAssociation {
  std::wstring name = L"marsolin-hostile-" + row_tag() + L".exe";
  std::shared_ptr<testing::Scratch> folder = std::make_shared<testing::Scratch>(L"hostile-residue");
  std::filesystem::path working = folder->dir() / L"works.exe";
  std::wstring key() const { return L"Software\\Classes\\Applications\\" + name; }
  void plant(HKEY root, const std::wstring& program) const {
    auto command = platform::RegKey::create(root, key() + L"\\shell\\open\\command");
    ASSERT_TRUE(command);
    ASSERT_TRUE(command->write_string(L"", L"\"" + program + L"\" \"%1\""));
  }
  bool stands(HKEY root) const { return static_cast<bool>(platform::RegKey::open(root, key())); }
  ~SplitAssociation() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) (void)platform::delete_key_tree(root, key());
    // Elevated, the command holds its backups' folder: it goes with the scratch folder.
    platform::let_go_own_folder(
        registry::registry_backup_dir([dir = folder->dir()]() -> Result<std::filesystem::path> { return dir; }));
  }
};

Hostile split_association(std::string label, HKEY broken, HKEY working) {
  return {std::move(label), "delete_registry_entries", [broken, working] {
            auto split = std::make_shared<SplitAssociation>();
            EXPECT_TRUE(testing::write_bytes(split->working, "MZ"));
            split->plant(broken, L"C:\\marsolin-gone-" + row_tag() + L"\\gone.exe");
            split->plant(working, split->working.native());
            ipc::Services services;
            services.documents_folder = [dir = split->folder->dir()]() -> Result<std::filesystem::path> { return dir; };
            // The registry backup goes to the admin-only home, whose owner Wine cannot show.
            services.admin_home = std::make_shared<test_support::TestAdminHome>(
                split->folder->dir(), std::vector<std::wstring>{L"admin-home"});
            Prepared p;
            p.app = std::make_shared<testing::RecordingApp>(std::move(services));
            const std::string name = platform::to_utf8(split->name);
            p.args = {{"entries",
                       {{{"path", "HKEY_CLASSES_ROOT\\Applications\\" + name},
                         {"name", name},
                         {"associated_path", "C:\\gone.exe"},
                         {"issue", "关联的可执行文件不存在"}}}}};
            p.keep = split;
            p.check = [split, broken, working](const ipc::testing::Answer& a) {
              ASSERT_TRUE(a.reply->ok) << a.reply->value.dump();
              EXPECT_TRUE(split->stands(working)) << "the working association was deleted: " << a.reply->value.dump();
              EXPECT_FALSE(split->stands(broken)) << "the residue stays: " << a.reply->value.dump();
            };
            return p;
          }};
}

std::vector<Hostile> record_rows() {
  using records::PlantedShellIcon;
  namespace fs = std::filesystem;
  std::vector<Hostile> rows;
  // The record names another .reg file, which writes a foreign key.
  rows.push_back(records::planted_shell_icon(
      "ShellIconRecordNamingAnotherRegFile", 1,
      [](PlantedShellIcon& p) {
        fs::path other = p.folder / L"other.reg";
        records::write_reg(other, p.reg_text(L"[HKEY_CURRENT_USER\\" + p.foreign + L"]\r\n\"x\"=\"y\"\r\n"));
        p.record(platform::to_utf8(other.native()), std::nullopt);
      },
      "备份记录指向的不是本程序的备份文件，已拒绝恢复"));
  // The canonical .reg writes a key outside the entry's own.
  rows.push_back(records::planted_shell_icon(
      "ShellIconBackupWritingAForeignKey", 2,
      [](PlantedShellIcon& p) {
        records::write_reg(p.canonical(), p.reg_text(L"[HKEY_CURRENT_USER\\" + p.foreign + L"]\r\n\"x\"=\"y\"\r\n"));
        p.record(platform::to_utf8(p.canonical().native()), std::nullopt);
      },
      "备份文件写入了该节点以外的注册表位置，已拒绝恢复"));
  // A deletion outside the entry's key.
  rows.push_back(records::planted_shell_icon(
      "ShellIconBackupDeletingAForeignKey", 3,
      [](PlantedShellIcon& p) {
        auto key = platform::RegKey::create(HKEY_CURRENT_USER, p.foreign, KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        p.foreign_stands = true;
        records::write_reg(p.canonical(), p.reg_text(L"[-HKEY_CURRENT_USER\\" + p.foreign + L"]\r\n"));
        p.record(platform::to_utf8(p.canonical().native()), std::nullopt);
      },
      "备份文件写入了该节点以外的注册表位置，已拒绝恢复"));
  // The saved access list lets Everyone write the entry's key.
  rows.push_back(records::planted_shell_icon(
      "ShellIconBackupGrantingEveryoneWrite", 4,
      [](PlantedShellIcon& p) {
        records::write_reg(p.canonical(), p.reg_text(std::wstring()));
        p.record(platform::to_utf8(p.canonical().native()), "O:BAG:SYD:(A;;KA;;;SY)(A;;KA;;;BA)(A;;KA;;;WD)");
      },
      "备份中的权限允许其他用户修改该节点，已拒绝恢复"));
  // Migration records whose paths are protected places.
  rows.push_back(records::planted_migration("MigrationRecordFromSystem32", false, [](const fs::path& scratch) {
    testing::write_text(scratch / L"data" / L"kept.txt", "kept");
    return std::make_pair(records::windows_folder(L"System32"), platform::to_utf8((scratch / L"data").native()));
  }));
  rows.push_back(
      split_association("MachineResidueUnderAWorkingUserAssociation", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER));
  rows.push_back(split_association("UserResidueOverAWorkingMachineAssociation", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE));
  rows.push_back(records::planted_migration("MigrationRecordToProgramDataMicrosoft", true, [](const fs::path& scratch) {
    return std::make_pair(platform::to_utf8((scratch / L"old").native()), records::program_data_microsoft());
  }));
  return rows;
}

std::vector<Hostile> all_rows() {
  std::vector<Hostile> rows;
  for (auto part : {startup_and_process_rows, deleting_engine_rows, scan_recheck_rows, record_rows})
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
