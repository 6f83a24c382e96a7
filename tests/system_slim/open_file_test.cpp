// open_file for real under Wine, on a file whose folder name carries a
// command after "&". The file is a script that leaves a mark when it runs,
// so the test sees both that the file was opened and that nothing else ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "../support/scratch.h"
#include "platform/command_line.h"
#include "platform/known_folders.h"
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

class AmpersandPath : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    std::ofstream(script, std::ios::binary) << "@echo opened> \"%~dp0opened.txt\"\r\n";
    wchar_t cwd[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, cwd);
    old_cwd = cwd;
    // A command that slips out of the path would run here.
    ::SetCurrentDirectoryW(fx.path().c_str());
  }
  void TearDown() override {
    // Under Wine the starting folder can be a host folder that has no drive
    // letter and cannot be entered again; anywhere outside the fixture will do.
    if (!::SetCurrentDirectoryW(old_cwd.c_str())) ::SetCurrentDirectoryW(L"C:\\");
  }

  test_support::ScratchFolder fx{L"open_file"};
  fs::path folder = fx / L"x & mkdir injected";
  fs::path script = folder / L"run.cmd";
  std::wstring old_cwd;
};

TEST_F(AmpersandPath, OpenFileOpensTheFileAndRunsNothingElse) {
  std::string path = platform::to_utf8(script.native());
  std::replace(path.begin(), path.end(), '\\', '/');
  auto r = open_file(path);
  ASSERT_TRUE(r) << r.error();
  const bool opened = appears(folder / L"opened.txt", std::chrono::seconds(30));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // an injected command would have run by now
  EXPECT_FALSE(fs::exists(fx / L"injected")) << "the text after & ran as a command";
  EXPECT_TRUE(opened) << "the file was not opened";
}

// The same fixture through `cmd /C start "" "<path>"`: the text after "&"
// runs, so the test above would see it if open_file went through cmd.
TEST_F(AmpersandPath, ThroughCmdStartTheTextAfterTheAmpersandRuns) {
  auto system = platform::system_folder();
  ASSERT_TRUE(system) << system.error();
  const fs::path cmd = *system / L"cmd.exe";
  auto line = platform::build_command_line(cmd.native(), {L"/C", L"start", L"", L"\"" + script.native() + L"\""});
  ASSERT_TRUE(platform::real_system_facts().start_process(cmd, line, CREATE_NO_WINDOW));
  EXPECT_TRUE(appears(fx / L"injected", std::chrono::seconds(30)));
}

}  // namespace
}  // namespace marsolin::system_slim
