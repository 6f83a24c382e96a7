#pragma once
// A program that runs under a name of the test's choosing: the stand-in
// copied there, sleeping, ended when the object goes.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/fixture.h"
#include "support/stand_in.h"

namespace marsolin::migration::testing {

class Sleeper {
 public:
  explicit Sleeper(const std::filesystem::path& exe) {
    EXPECT_TRUE(platform::make_dirs(exe.parent_path()));
    EXPECT_TRUE(platform::copy_to_new_file(test_support::stand_in_program(), exe) == 0);
    marsolin::testing::write_text(std::filesystem::path(exe).replace_extension(L".stand-in"), "sleep 60000\n");
    std::wstring line = L"\"" + exe.native() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    EXPECT_TRUE(::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &si, &pi_));
    ::Sleep(300);
  }
  ~Sleeper() {
    ::TerminateProcess(pi_.hProcess, 0);
    ::WaitForSingleObject(pi_.hProcess, 5000);
    ::CloseHandle(pi_.hProcess);
    ::CloseHandle(pi_.hThread);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  // Whether it still runs (the command under test may have ended it).
  bool running() const { return ::WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

 private:
  PROCESS_INFORMATION pi_{};
};

}  // namespace marsolin::migration::testing
