#include "support/stand_in.h"

#include <windows.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace marsolin::test_support {

namespace {
// The build tree has no drive letter in the test prefix: Wine reaches it as "\\?\unix\…".
std::filesystem::path built_program(const char* host_path) {
  std::wstring path = platform::to_wide(host_path);
  if (path.starts_with(L"/")) path = L"\\\\?\\unix" + path;
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}
}  // namespace

std::filesystem::path stand_in_program() { return built_program(MARSOLIN_STAND_IN_EXE); }

std::filesystem::path stand_in_service_program() { return built_program(MARSOLIN_STAND_IN_SERVICE_EXE); }

bool process_gone(const std::string& pid_text) {
  if (pid_text.empty()) return false;
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid_text)));
  if (!h) return true;
  bool gone = ::WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
  ::CloseHandle(h);
  return gone;
}

StandInTools::StandInTools(const std::wstring& name)
    : scratch_(name), lookup_(scratch_ / L"System32", scratch_ / L"Windows") {
  std::filesystem::create_directories(lookup_.system_folder());
  std::filesystem::create_directories(lookup_.windows_folder());
}

std::filesystem::path StandInTools::install(std::wstring_view tool, std::string_view script) {
  auto path = lookup_.find(tool);
  EXPECT_TRUE(path) << path.error();
  if (!path) return {};
  std::filesystem::create_directories(path->parent_path());
  EXPECT_TRUE(::CopyFileW(stand_in_program().c_str(), path->c_str(), FALSE))
      << "copying " << stand_in_program().string() << ": error " << ::GetLastError();
  auto script_path = *path;
  script_path.replace_extension(L".stand-in");
  std::ofstream(script_path, std::ios::binary) << script;
  return *path;
}

void StandInTools::write(const std::wstring& name, std::string_view bytes) const {
  std::ofstream(file(name), std::ios::binary) << bytes;
}

std::string StandInTools::read(const std::wstring& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace marsolin::test_support
