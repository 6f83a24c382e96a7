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

#include "../support/scratch.h"
#include "support/stand_in.h"
#include "core/json.h"
#include "core/string_bounds.h"
#include "platform/command_line.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/system_facts.h"
#include "platform/text.h"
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
  auto r = open_file(platform::real_system_facts(), path);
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

}  // namespace
}  // namespace marsolin::system_slim
