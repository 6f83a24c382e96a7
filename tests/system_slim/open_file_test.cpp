// open_file for real under Wine, on a file whose folder name carries a
// command after "&". The file is a document of a type of the test's own,
// whose program (the stand-in) leaves a mark naming what it was given, so
// the test sees both that the file was opened and that nothing else ran.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "../ipc/call.h"
#include "../support/scratch.h"
#include "support/fake_facts.h"
#include "support/stand_in.h"
#include "core/json.h"
#include "core/string_bounds.h"
#include "platform/command_line.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/shell_user_start.h"
#include "platform/system_facts.h"
#include "platform/text.h"
#include "shell/app_facility.h"
#include "system_slim/shortcuts.h"

namespace marsolin::system_slim {
namespace {

namespace fs = std::filesystem;

bool appears(const fs::path& path, std::chrono::seconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fs::exists(path);
}

// Every process started from this one, directly or further down.
std::set<DWORD> descendants() {
  std::multimap<DWORD, DWORD> children;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != entry.th32ParentProcessID)
      children.emplace(entry.th32ParentProcessID, entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  std::set<DWORD> found;
  std::vector<DWORD> todo{::GetCurrentProcessId()};
  while (!todo.empty()) {
    DWORD parent = todo.back();
    todo.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      if (found.insert(it->second).second) todo.push_back(it->second);
    }
  }
  return found;
}

// Waits until the processes started since `before` was taken have all ended.
bool new_processes_ended(const std::set<DWORD>& before, std::chrono::seconds limit) {
  auto running = [&] {
    auto now = descendants();
    return std::any_of(now.begin(), now.end(), [&](DWORD pid) { return !before.contains(pid); });
  };
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (!running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !running();
}

// The facts of an elevated process whose starts as the desktop user are
// recorded, never made; everything else is the fake's.
class DesktopUserFacts final : public platform::SystemFacts, public platform::DesktopUserStarter {
 public:
  test_support::FakeFacts base;  // its starts and shell calls are what ran with our own token
  std::vector<test_support::ProcessStart> user_starts;
  Result<void> user_start_outcome;

  DesktopUserFacts() { base.elevated = true; }

  Result<bool> is_admin_member() override { return base.is_admin_member(); }
  bool is_elevated() override { return base.is_elevated(); }
  Result<std::filesystem::path> executable_path() override { return base.executable_path(); }
  std::vector<std::wstring> arguments() override { return base.arguments(); }
  platform::ShellExecuteOutcome shell_execute(const std::wstring& verb, const std::filesystem::path& file,
                                              const std::wstring& parameters,
                                              const std::filesystem::path& directory) override {
    return base.shell_execute(verb, file, parameters, directory);
  }
  Result<void> start_process(const std::filesystem::path& program, const std::wstring& command_line,
                             unsigned long flags, unsigned long* code = nullptr) override {
    return base.start_process(program, command_line, flags, code);
  }
  Result<void> show_in_folder(const std::filesystem::path& item) override { return base.show_in_folder(item); }
  Result<void> start_as_desktop_user(const std::filesystem::path& program, const std::wstring& line) override {
    user_starts.push_back({program, line, 0});
    return user_start_outcome;
  }
};

// The real process, taken as not elevated: the shell's own call opens the file.
class UnelevatedFacts final : public platform::SystemFacts {
 public:
  Result<bool> is_admin_member() override { return false; }
  bool is_elevated() override { return false; }
  Result<fs::path> executable_path() override { return platform::real_system_facts().executable_path(); }
  std::vector<std::wstring> arguments() override { return {}; }
  platform::ShellExecuteOutcome shell_execute(const std::wstring& verb, const fs::path& file,
                                              const std::wstring& parameters, const fs::path& directory) override {
    return platform::real_system_facts().shell_execute(verb, file, parameters, directory);
  }
};

class AmpersandPath : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    std::ofstream(document, std::ios::binary) << "notes";
    std::ofstream(script, std::ios::binary) << "@echo opened> \"%~dp0opened.txt\"\r\n";
    // A document type of the test, opened by the stand-in, which records its
    // arguments; machine-wide, as Wine reads no per-user classes.
    auto opener = stand_in.install(L"opener.exe", "record opened.txt\n");
    auto type = platform::RegKey::create(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + extension());
    ASSERT_TRUE(type && type->write_string(L"", prog_id()));
    auto command =
        platform::RegKey::create(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + prog_id() + L"\\shell\\open\\command");
    ASSERT_TRUE(command && command->write_string(L"", L"\"" + opener.native() + L"\" \"%1\""));
    wchar_t cwd[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, cwd);
    old_cwd = cwd;
    // A command that slips out of the path would run here.
    ::SetCurrentDirectoryW(fx.path().c_str());
  }
  void TearDown() override {
    (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + extension());
    (void)platform::delete_key_tree(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + prog_id());
    // Under Wine the starting folder can be a host folder that has no drive
    // letter and cannot be entered again; anywhere outside the fixture will do.
    if (!::SetCurrentDirectoryW(old_cwd.c_str())) ::SetCurrentDirectoryW(L"C:\\");
  }

  static std::wstring extension() { return L".mst" + std::to_wstring(::GetCurrentProcessId()); }
  static std::wstring prog_id() { return L"Marsolin.TestDocument" + std::to_wstring(::GetCurrentProcessId()); }

  test_support::ScratchFolder fx{L"open_file"};
  test_support::StandInTools stand_in{L"open_file_opener"};
  fs::path folder = fx / L"x & mkdir injected";
  fs::path document = folder / (L"notes" + extension());
  fs::path script = folder / L"run.cmd";
  std::wstring old_cwd;
};

TEST_F(AmpersandPath, OpenFileOpensTheFileAndRunsNothingElse) {
  std::string path = platform::to_utf8(document.native());
  std::replace(path.begin(), path.end(), '\\', '/');
  const auto before = descendants();
  UnelevatedFacts facts;
  auto r = open_file(facts, path);
  ASSERT_TRUE(r) << r.error();
  const bool opened = appears(stand_in.file(L"opened.txt"), std::chrono::seconds(30));
  // An injected command runs in a process this one started: once they have
  // all ended, it would have left its mark.
  EXPECT_TRUE(new_processes_ended(before, std::chrono::seconds(30)));
  EXPECT_FALSE(fs::exists(fx / L"injected")) << "the text after & ran as a command";
  ASSERT_TRUE(opened) << "the file was not opened";
  EXPECT_NE(stand_in.read(L"opened.txt").find(Json(platform::to_utf8(document.native())).dump()), std::string::npos)
      << stand_in.read(L"opened.txt");
}

// The script itself is refused, and never runs.
TEST_F(AmpersandPath, OpenFileRunsNoScript) {
  auto r = open_file(platform::real_system_facts(), platform::to_utf8(script.native()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "无法打开文件: 程序和脚本不能这样打开");
  EXPECT_FALSE(appears(folder / L"opened.txt", std::chrono::seconds(3)));
}

// The same fixture through `cmd /C start "" "<path>"`: the text after "&"
// runs, so the test above would see it if open_file went through cmd.
TEST_F(AmpersandPath, ThroughCmdStartTheTextAfterTheAmpersandRuns) {
  auto system = platform::system_folder();
  ASSERT_TRUE(system) << system.error();
  const fs::path cmd = *system / L"cmd.exe";
  // GCC 12 reports a false bound in the inlined copy of a short string here.
  MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
  auto line = platform::build_command_line(cmd.native(), {L"/C", L"start", L"", L"\"" + script.native() + L"\""});
  ASSERT_TRUE(platform::real_system_facts().start_process(cmd, line, CREATE_NO_WINDOW));
  EXPECT_TRUE(appears(fx / L"injected", std::chrono::seconds(30)));
}
MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END

// Handlers the user registered, each leaving a mark when it runs.
class UserHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(document, std::ios::binary) << "notes";
    auto opener = stand_in.install(L"user_opener.exe", "record opened.txt\n");
    const std::wstring command = L"\"" + opener.native() + L"\" \"%1\"";
    auto type = platform::RegKey::create(HKEY_CURRENT_USER, L"Software\\Classes\\" + extension());
    ASSERT_TRUE(type && type->write_string(L"", prog_id()));
    for (const auto& handler : {prog_id(), std::wstring(L"ms-settings")}) {
      auto key =
          platform::RegKey::create(HKEY_CURRENT_USER, L"Software\\Classes\\" + handler + L"\\shell\\open\\command");
      ASSERT_TRUE(key && key->write_string(L"", command));
    }
    auto settings = platform::RegKey::create(HKEY_CURRENT_USER, L"Software\\Classes\\ms-settings");
    ASSERT_TRUE(settings && settings->write_string(L"URL Protocol", L""));
  }
  void TearDown() override {
    for (const auto& key : {extension(), prog_id(), std::wstring(L"ms-settings")}) {
      (void)platform::delete_key_tree(HKEY_CURRENT_USER, L"Software\\Classes\\" + key);
    }
  }

  static std::wstring extension() { return L".msu" + std::to_wstring(::GetCurrentProcessId()); }
  static std::wstring prog_id() { return L"Marsolin.UserDocument" + std::to_wstring(::GetCurrentProcessId()); }

  test_support::ScratchFolder fx{L"open_as_user"};
  test_support::StandInTools stand_in{L"open_as_user_handler"};
  fs::path document = fx / (L"notes" + extension());
};

// Elevated, a document or the settings page is handed to the desktop user's
// shell: nothing runs with the program's token, and a failed start is no
// reason to open it elevated after all.
TEST_F(UserHandlers, ElevatedTheUserStartsTheHandlerNeverTheProgram) {
  auto system = platform::system_folder();
  ASSERT_TRUE(system) << system.error();
  const fs::path rundll = *system / L"rundll32.exe";
  struct Case {
    const char* command;
    Json args;
    std::wstring target;
    std::string refusal;
  } cases[] = {
      {"open_file", Json{{"path", platform::to_utf8(document.native())}}, document.native(), "无法打开文件: "},
      {"open_storage_settings", Json::object(), L"ms-settings:storagesense", "无法打开存储感知设置: "},
  };
  for (const auto& c : cases) {
    DesktopUserFacts facts;
    auto app = test_support::app_with(facts);
    auto a = ipc::testing::call(ipc::command_table(), c.command, c.args, app);
    ASSERT_TRUE(a.reply && a.reply->ok) << c.command << ": " << ipc::testing::error_of(a);
    ASSERT_EQ(facts.user_starts.size(), 1u) << c.command;
    EXPECT_EQ(facts.user_starts[0].program, rundll) << c.command;
    EXPECT_EQ(facts.user_starts[0].command_line,
              platform::build_command_line(rundll.native(), {L"shell32.dll,ShellExec_RunDLL", c.target}))
        << c.command;
    EXPECT_TRUE(facts.base.starts.empty()) << c.command;
    EXPECT_TRUE(facts.base.shell_calls.empty()) << c.command;

    facts.user_starts.clear();
    facts.user_start_outcome = err("找不到桌面外壳窗口");
    auto refused = ipc::testing::call(ipc::command_table(), c.command, c.args, app);
    EXPECT_EQ(ipc::testing::error_of(refused), c.refusal + "无法以当前用户身份打开：找不到桌面外壳窗口");
    EXPECT_EQ(facts.user_starts.size(), 1u) << c.command;
    EXPECT_TRUE(facts.base.starts.empty()) << c.command;
    EXPECT_TRUE(facts.base.shell_calls.empty()) << c.command;
  }
  EXPECT_FALSE(appears(stand_in.file(L"opened.txt"), std::chrono::seconds(3))) << stand_in.read(L"opened.txt");
  EXPECT_TRUE(fs::exists(document));
}

// Elevated, a link goes to the desktop user's shell, so the handler the user
// registered for it (here one that leaves a mark) never runs with our token.
TEST(OpenUrl, ElevatedTheUserStartsTheLinkHandlerNeverTheProgram) {
  test_support::StandInTools stand_in(L"open_url_handler");
  auto handler = stand_in.install(L"tel_handler.exe", "record opened.txt\n");
  const std::wstring key = L"Software\\Classes\\tel";
  {
    auto tel = platform::RegKey::create(HKEY_CURRENT_USER, key);
    ASSERT_TRUE(tel && tel->write_string(L"URL Protocol", L""));
    auto command = platform::RegKey::create(HKEY_CURRENT_USER, key + L"\\shell\\open\\command");
    ASSERT_TRUE(command && command->write_string(L"", L"\"" + handler.native() + L"\" \"%1\""));
  }
  std::shared_ptr<void> cleanup(nullptr, [&key](void*) { (void)platform::delete_key_tree(HKEY_CURRENT_USER, key); });
  auto system = platform::system_folder();
  ASSERT_TRUE(system) << system.error();
  const auto rundll = *system / L"rundll32.exe";

  DesktopUserFacts facts;
  shell::SystemAppFacility app(facts);
  ASSERT_TRUE(app.open_url("tel:+861234"));
  ASSERT_EQ(facts.user_starts.size(), 1u);
  EXPECT_EQ(facts.user_starts[0].program, rundll);
  EXPECT_EQ(facts.user_starts[0].command_line,
            platform::build_command_line(rundll.native(), {L"shell32.dll,ShellExec_RunDLL", L"tel:+861234"}));

  facts.user_start_outcome = err("找不到桌面外壳窗口");
  auto refused = app.open_url("tel:+861234");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "无法打开链接: 无法以当前用户身份打开：找不到桌面外壳窗口");
  EXPECT_TRUE(facts.base.starts.empty());
  EXPECT_TRUE(facts.base.shell_calls.empty());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(std::filesystem::exists(stand_in.file(L"opened.txt"))) << stand_in.read(L"opened.txt");
}

}  // namespace
}  // namespace marsolin::system_slim
