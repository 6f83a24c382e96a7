// The startup scan over Wine's own registry and folders: Run values seeded
// with reg.exe, Startup folders of the test's own, services made under the
// real Services key and compared with what "reg query /s" shows.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/string_bounds.h"
#include "platform/case_fold.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "reg_fixture.h"
#include "scanner/registry/program_path.h"
#include "scanner/registry/startup_scan.h"
#include "support/fixture.h"
#include "support/scratch.h"

namespace marsolin::registry {
namespace {

namespace fs = std::filesystem;
using testing::reg_ok;
using testing::run_reg;

const std::wstring k_run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring k_wow_run = L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring k_services = L"SYSTEM\\CurrentControlSet\\Services";

std::wstring tag() { return L"mst" + std::to_wstring(::GetCurrentProcessId()) + L"-"; }

const StartupEntry* find_entry(const std::vector<StartupEntry>& entries, const std::string& location,
                               const std::string& name) {
  for (const auto& e : entries) {
    if (e.location == location && e.name == name) return &e;
  }
  return nullptr;
}

TEST(StartupScanRules, RunValueRendering) {
  auto wide = [](std::wstring_view text) {
    std::vector<std::uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
  };
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(render_run_value(REG_SZ, wide(std::wstring(L"C:\\a.exe\0\0", 10))), "C:\\a.exe");
  EXPECT_EQ(render_run_value(REG_EXPAND_SZ, wide(L"%ProgramFiles%\\b.exe")), "%ProgramFiles%\\b.exe");
  EXPECT_EQ(render_run_value(REG_MULTI_SZ, wide(std::wstring(L"a\0b\0\0", 5))), "a\nb");
  EXPECT_EQ(render_run_value(REG_DWORD, Bytes{7, 1, 0, 0}), "263");
  EXPECT_EQ(render_run_value(REG_QWORD, Bytes{0, 0, 0, 0, 1, 0, 0, 0}), "4294967296");
  EXPECT_EQ(render_run_value(REG_DWORD, Bytes{7, 0}), std::nullopt);
  EXPECT_EQ(render_run_value(REG_QWORD, Bytes{7, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(render_run_value(REG_BINARY, Bytes{1, 2}), "[1, 2]");
  EXPECT_EQ(render_run_value(REG_NONE, Bytes{}), "[]");
  EXPECT_EQ(render_run_value(REG_DWORD_BIG_ENDIAN, Bytes{0, 0, 0, 255}), "[0, 0, 0, 255]");
}

// Places of a machine whose files the table names: "%SystemRoot%" and
// "%ProgramFiles%" from its own folders, never from a variable the user sets.
ProgramPlaces table_places(const std::set<std::string>& files) {
  ProgramPlaces places;
  places.windows = "C:\\Windows";
  places.variables = [](std::string_view name) -> std::optional<std::string> {
    auto lower = platform::ascii_lower(name);
    if (lower == "systemroot" || lower == "windir") return "C:\\Windows";
    if (lower == "programfiles") return "C:\\Program Files";
    return std::nullopt;
  };
  places.is_file = [files](const std::string& p) { return files.contains(p); };
  return places;
}

// The program is judged as Windows would start it: a Startup-folder item by
// its own path, an unquoted path with spaces as CreateProcess tries it,
// variables expanded; a program that is nowhere is still "remove".
TEST(StartupScanRules, Advice) {
  const std::string startup_item =
      "C:\\Users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\x.lnk";
  const auto places = table_places({"C:\\Program Files\\App\\app.exe", "C:\\Windows\\System32\\svchost.exe",
                                    "C:\\Windows\\System32\\ctfmon.exe", startup_item});
  using Form = StartupCommandForm;
  struct Case {
    std::string name, command;
    Form form;
    StartupAdvice advice;
  };
  const Case cases[] = {
      {"App", "\"C:\\Program Files\\App\\app.exe\" --tray", Form::command_line, StartupAdvice::unknown},
      {"App", "   ", Form::command_line, StartupAdvice::unknown},  // no program to test
      {"x.lnk", startup_item, Form::folder_item, StartupAdvice::unknown},
      {"gone.lnk", "C:\\Users\\u\\Start Menu\\gone.lnk", Form::folder_item, StartupAdvice::remove},
      {"App", "C:\\Program Files\\App\\app.exe -x", Form::command_line, StartupAdvice::unknown},
      {"App", "%ProgramFiles%\\App\\app.exe", Form::command_line, StartupAdvice::unknown},
      {"App", "%ProgramFiles%\\Gone\\app.exe -x", Form::command_line, StartupAdvice::remove},
      {"App", "C:\\Program Files\\Gone\\app.exe -x", Form::command_line, StartupAdvice::remove},
      {"App", "no-such-program-here", Form::command_line, StartupAdvice::remove},
      {"IME", "%SystemRoot%\\System32\\ctfmon.exe", Form::command_line, StartupAdvice::keep},
      {"IME", "ctfmon.exe", Form::command_line, StartupAdvice::unknown},  // found in System32, named by no path
      {"Svc", "C:\\Windows\\system32\\svchost.exe -k netsvcs", Form::service, StartupAdvice::keep},
      {"Svc", "%SystemRoot%\\System32\\svchost.exe -k netsvcs", Form::service, StartupAdvice::keep},
      {"Svc", "%SystemRoot%\\System32\\svchost.exe -k LocalService", Form::service, StartupAdvice::keep},
      {"Svc", "\\SystemRoot\\System32\\svchost.exe -k x", Form::service, StartupAdvice::keep},
      {"Svc", "System32\\svchost.exe -k x", Form::service, StartupAdvice::keep},          // from the Windows folder
      {"Svc", "%USERPROFILE%\\svchost.exe -k x", Form::service, StartupAdvice::unknown},  // not the machine's
      {"Svc", "C:\\nowhere\\svc.exe", Form::service, StartupAdvice::unknown},             // services are not looked for
      {"HAO123 helper", "\"C:\\Program Files\\App\\app.exe\"", Form::command_line, StartupAdvice::remove},
      {"Svc", "C:\\Windows\\System32\\hao123.exe", Form::service, StartupAdvice::keep},  // the system folder wins
      {"QQPCTray", "C:\\nowhere\\x.exe", Form::service, StartupAdvice::remove},
      {"[1, 2]", "[1, 2]", Form::command_line, StartupAdvice::remove},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startup_advice(c.name, c.command, c.form, places), c.advice) << c.command;
  }
}

TEST(StartupScanRules, SortsAfterDroppingNeighbours) {
  auto base = L"Software\\marsolin-tests\\" + tag() + L"sort";
  // One value a key, so the keys' order is the collection order (Wine lists
  // a key's values sorted). "Tool" and "TOOL" are neighbours; the two "beta" are not.
  const std::pair<std::wstring, std::wstring> values[] = {{L"beta", L"b"},  {L"Tool", L"t1"},   {L"TOOL", L"t2"},
                                                          {L"Alpha", L"a"}, {L"alpha2", L"a2"}, {L"beta", L"b2"}};
  StartupPlaces scan;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    auto path = base + L"\\" + std::to_wstring(i);
    auto key = platform::RegKey::create(HKEY_CURRENT_USER, path);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->write_string(values[i].first, values[i].second));
    scan.run_keys.push_back({HKEY_CURRENT_USER, path, "HKCU", StartupSource::user_registry});
  }
  auto entries = scan_startup_entries(scan);
  (void)platform::delete_key_tree(HKEY_CURRENT_USER, base);
  std::vector<std::string> seen;
  for (const auto& e : entries) seen.push_back(e.name + "=" + e.command);
  EXPECT_EQ(seen, (std::vector<std::string>{"Alpha=a", "alpha2=a2", "beta=b", "beta=b2", "Tool=t1"}));
}

class StartupScanOnWine : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path beside = marsolin::testing::test_program_dir();
    for (const wchar_t* name : {L"startup_star.exe", L"startup_host.exe"}) {
      ASSERT_TRUE(::CopyFileW((beside / name).c_str(), (dir_ / name).c_str(), FALSE)) << ::GetLastError();
    }
  }
  void TearDown() override {
    for (const auto& [root, path, view] : values_) {
      run_reg({L"delete", root + L"\\" + (root == L"HKCU" ? k_run : (view ? k_wow_run : k_run)), L"/v", path, L"/f"});
    }
    for (const auto& key : services_) (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, k_services + L"\\" + key);
  }
  std::string star() const { return platform::to_utf8((dir_ / L"startup_star.exe").native()); }
  std::string host() const { return platform::to_utf8((dir_ / L"startup_host.exe").native()); }

  void add_run(const std::wstring& root, const std::wstring& name, const std::wstring& type, const std::wstring& data,
               bool wow = false) {
    std::vector<std::wstring> args = {L"add", root + L"\\" + k_run, L"/v", name, L"/t", type, L"/d", data, L"/f"};
    if (wow) args.push_back(L"/reg:32");
    reg_ok(args);
    values_.push_back({root, name, wow});
  }
  void add_service(const std::wstring& key, std::uint32_t start, std::optional<std::uint32_t> type,
                   const std::wstring& display, const std::string& image) {
    auto k = platform::RegKey::create(HKEY_LOCAL_MACHINE, k_services + L"\\" + key);
    ASSERT_TRUE(k);
    services_.push_back(key);
    ASSERT_TRUE(k->write_dword(L"Start", start));
    if (type) {
      ASSERT_TRUE(k->write_dword(L"Type", *type));
    }
    if (!display.empty()) {
      ASSERT_TRUE(k->write_string(L"DisplayName", display));
    }
    ASSERT_TRUE(k->write_string(L"ImagePath", platform::to_wide(image), REG_EXPAND_SZ));
  }

  test_support::ScratchFolder dir_{L"startup-scan"};
  std::vector<std::tuple<std::wstring, std::wstring, bool>> values_;
  std::vector<std::wstring> services_;
};

TEST_F(StartupScanOnWine, RunValuesOfEveryType) {
  const auto t = tag();
  add_run(L"HKCU", t + L"sz", L"REG_SZ", L"\"" + platform::to_wide(star()) + L"\" --tray");
  add_run(L"HKCU", t + L"expand", L"REG_EXPAND_SZ", L"%ProgramFiles%\\Nothing\\OneDrive.exe /background");
  add_run(L"HKCU", t + L"multi", L"REG_MULTI_SZ", L"first\\0second");
  add_run(L"HKCU", t + L"dword", L"REG_DWORD", L"7");
  add_run(L"HKCU", t + L"qword", L"REG_QWORD", L"9");
  add_run(L"HKCU", t + L"binary", L"REG_BINARY", L"0102");
  add_run(L"HKCU", t + L"blank", L"REG_SZ", L"   ");
  add_run(L"HKLM", t + L"machine", L"REG_SZ", L"C:\\nowhere\\hao123.exe");
  add_run(L"HKLM", t + L"wow", L"REG_SZ", L"C:\\nowhere\\32.exe", true);

  auto entries = scan_startup_entries(system_startup_places());
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
  const std::string user = "HKCU\\" + run;
  const std::string n = platform::to_utf8(t);
  auto sz = find_entry(entries, user + n + "sz", n + "sz");
  ASSERT_NE(sz, nullptr);
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  EXPECT_EQ(sz->command, "\"" + star() + "\" --tray");
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  EXPECT_EQ(sz->source, StartupSource::user_registry);
  EXPECT_EQ(sz->kind, StartupEntryKind::app);
  EXPECT_EQ(sz->advice, StartupAdvice::unknown);
  EXPECT_EQ(sz->description, "星辰工作室");  // a Chinese company name wins

  auto expand = find_entry(entries, user + n + "expand", n + "expand");
  ASSERT_NE(expand, nullptr);
  EXPECT_EQ(expand->command, "%ProgramFiles%\\Nothing\\OneDrive.exe /background");
  EXPECT_EQ(expand->advice, StartupAdvice::remove);
  EXPECT_EQ(expand->description, "OneDrive 网盘");  // no file: the table of well-known programs

  const std::pair<const char*, const char*> rendered[] = {
      {"multi", "first\nsecond"}, {"dword", "7"}, {"qword", "9"}, {"binary", "[1, 2]"}};
  for (const auto& [name, command] : rendered) {
    auto e = find_entry(entries, user + n + name, n + name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->command, command);
  }
  EXPECT_EQ(find_entry(entries, user + n + "binary", n + "binary")->advice, StartupAdvice::remove);
  EXPECT_EQ(find_entry(entries, user + n + "blank", n + "blank"), nullptr);

  auto machine = find_entry(entries, "HKLM\\" + run + n + "machine", n + "machine");
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(machine->source, StartupSource::machine_registry);
  EXPECT_EQ(machine->advice, StartupAdvice::remove);
  auto wow = find_entry(entries, "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\" + n + "wow",
                        n + "wow");
  ASSERT_NE(wow, nullptr);
  EXPECT_EQ(wow->source, StartupSource::machine_registry);

  // Sorted by the lower-cased name.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LE(platform::lower_full(entries[i - 1].name), platform::lower_full(entries[i].name));
  }
}

TEST_F(StartupScanOnWine, StartupFolders) {
  auto appdata = dir_ / L"Roaming";
  auto programdata = dir_ / L"ProgramData";
  const fs::path sub = L"Microsoft\\Windows\\Start Menu\\Programs\\Startup";
  fs::create_directories(appdata / sub / L"folder");
  fs::create_directories(programdata / sub);
  test_support::make_sized_file(appdata / sub / L"工具.txt", 3);
  test_support::make_sized_file(appdata / sub / L"Desktop.INI", 3);
  test_support::make_sized_file(appdata / sub / L"App.lnk", 3);
  test_support::make_sized_file(programdata / sub / L"shared.exe", 3);

  std::vector<StartupEntry> entries;
  {
    test_support::ScopedVariable a(L"APPDATA", appdata.native());
    test_support::ScopedVariable p(L"PROGRAMDATA", programdata.native());
    entries = scan_startup_entries(system_startup_places());
  }
  std::set<std::string> names;
  for (const auto& e : entries) {
    if (e.source == StartupSource::user_folder || e.source == StartupSource::machine_folder) names.insert(e.name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"App.lnk", "shared.exe", "工具.txt"}));
  auto tool = find_entry(entries, k_user_startup_folder_label, "工具.txt");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->command, platform::to_utf8((appdata / sub / L"工具.txt").native()));
  EXPECT_EQ(tool->source, StartupSource::user_folder);
  EXPECT_EQ(tool->advice, StartupAdvice::unknown);  // judged by its own path, spaces and all
  auto shared = find_entry(entries, k_machine_startup_folder_label, "shared.exe");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->source, StartupSource::machine_folder);

  // An unset variable skips its folder.
  {
    test_support::ScopedVariable a(L"APPDATA", std::nullopt);
    test_support::ScopedVariable p(L"PROGRAMDATA", programdata.native());
    auto places = system_startup_places();
    ASSERT_EQ(places.folders.size(), 1u);
    EXPECT_EQ(places.folders[0].source, StartupSource::machine_folder);
  }
}

// The automatic service processes as "reg query /s" shows them.
std::set<std::string> services_by_reg_query() {
  auto out = run_reg({L"query", L"HKLM\\" + k_services, L"/s"});
  std::istringstream lines(platform::decode_console_output(out.out));
  const std::string prefix = "HKEY_LOCAL_MACHINE\\" + platform::to_utf8(k_services) + "\\";
  std::map<std::string, std::pair<std::optional<unsigned long>, std::optional<unsigned long>>> facts;
  std::string current, line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(prefix)) {
      auto rest = line.substr(prefix.size());
      current = rest.find('\\') == std::string::npos ? rest : std::string();
      if (!current.empty()) facts[current];
      continue;
    }
    if (current.empty()) continue;
    std::istringstream words(line);
    std::string name, type, data;
    words >> name >> type >> data;
    if (type != "REG_DWORD") continue;
    if (name == "Start") facts[current].first = std::stoul(data, nullptr, 16);
    if (name == "Type") facts[current].second = std::stoul(data, nullptr, 16);
  }
  std::set<std::string> automatic;
  for (const auto& [name, f] : facts) {
    if (f.first == 2u && (!f.second || (*f.second & 0x30) != 0)) automatic.insert(name);
  }
  return automatic;
}

TEST_F(StartupScanOnWine, ServicesAsRegQueryShowsThem) {
  const auto t = tag();
  const auto n = platform::to_utf8(t);
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  add_service(t + L"star", 2, 0x10, L"Star Sync", "\"" + star() + "\" -service");
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  add_service(t + L"indirect", 2, std::nullopt, L"@" + platform::to_wide(star()) + L",-101", star());
  add_service(t + L"TeamViewer", 2, 0x10, L"", host() + " -k netsvcs");
  add_service(t + L"driver", 2, 1, L"Kernel Thing", "C:\\nowhere\\drv.sys");
  add_service(t + L"manual", 3, 0x10, L"Manual", "C:\\nowhere\\m.exe");
  add_service(t + L"disabled", 4, 0x10, L"Off", "C:\\nowhere\\o.exe");

  auto entries = scan_startup_entries(system_startup_places());
  std::set<std::string> scanned;
  for (const auto& e : entries) {
    if (e.kind == StartupEntryKind::service) scanned.insert(e.location);
  }
  auto expected = services_by_reg_query();
  EXPECT_TRUE(expected.contains(n + "star"));
  EXPECT_FALSE(expected.contains(n + "driver"));
  EXPECT_EQ(scanned, expected);

  auto star_entry = find_entry(entries, n + "star", "Star Sync");
  ASSERT_NE(star_entry, nullptr);
  EXPECT_EQ(star_entry->description, "星辰工作室");
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  EXPECT_EQ(star_entry->command, "\"" + star() + "\" -service");
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  EXPECT_EQ(star_entry->source, StartupSource::machine_registry);
  EXPECT_EQ(star_entry->advice, StartupAdvice::unknown);  // a service's program is not looked for

  auto indirect = find_entry(entries, n + "indirect", n + "indirect");  // listed under its key name
  ASSERT_NE(indirect, nullptr);
  EXPECT_EQ(indirect->description, "星辰同步服务");

  auto host_entry = find_entry(entries, n + "TeamViewer", n + "TeamViewer");
  ASSERT_NE(host_entry, nullptr);
  EXPECT_EQ(host_entry->description, "TeamViewer 远程控制");
}

// The program a command starts, as Windows starts it, over folders and files
// the table names; "%SystemRoot%" from the machine's Windows folder, not
// from a variable the user could set.
TEST(ProgramPath, CandidatesAreWhatWindowsWouldStart) {
  const std::set<std::string> files = {"C:\\Windows\\System32\\svchost.exe", "C:\\Program Files\\App\\app.exe",
                                       "C:\\Windows\\System32\\ctfmon.exe", "D:\\Tools\\t.exe"};
  const auto places = table_places(files);
  struct Case {
    const char* command;
    bool service;
    const char* started;  // empty: none
    bool system_service;
  };
  const Case cases[] = {
      {"%SystemRoot%\\System32\\svchost.exe -k LocalService", true, "C:\\Windows\\System32\\svchost.exe", true},
      {"%WINDIR%\\system32\\svchost.exe -k netsvcs", true, "", true},  // the file table's case differs
      {"\\SystemRoot\\System32\\svchost.exe -k x", true, "C:\\Windows\\System32\\svchost.exe", true},
      {"System32\\svchost.exe -k x", true, "C:\\Windows\\System32\\svchost.exe", true},
      {"\\??\\C:\\Windows\\SysWOW64\\x.exe", true, "", true},
      {"%SystemRoot%\\System32\\..\\..\\Program Files\\App\\app.exe", true, "C:\\Program Files\\App\\app.exe", false},
      {"C:\\Program Files\\App\\app.exe -x", false, "C:\\Program Files\\App\\app.exe", false},
      {"%ProgramFiles%\\App\\app -x", false, "C:\\Program Files\\App\\app.exe", false},
      {"\"C:\\Program Files\\App\\app.exe\" /tray", false, "C:\\Program Files\\App\\app.exe", false},
      {"ctfmon.exe", false, "C:\\Windows\\System32\\ctfmon.exe", false},
      {"Tools\\t.exe", false, "", false},
      {"D:\\Tools\\t.exe\nsecond line", false, "D:\\Tools\\t.exe", false},
      // A user's variable of that name never leads into System32.
      {"%USERPROFILE%\\svchost.exe", true, "", false},
  };
  for (const auto& c : cases) {
    auto started = started_program(c.command, places, c.service);
    EXPECT_EQ(started.value_or(""), c.started) << c.command;
    EXPECT_EQ(is_system_service_image(c.command, places), c.system_service) << c.command;
  }
  EXPECT_EQ(program_candidates("C:\\Program Files\\App\\app.exe -x", places, false),
            (std::vector<std::string>{"C:\\Program.exe", "C:\\Program Files\\App\\app.exe",
                                      "C:\\Program Files\\App\\app.exe -x"}));
}

}  // namespace
}  // namespace marsolin::registry
