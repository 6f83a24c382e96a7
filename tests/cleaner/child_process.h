#pragma once
// The fixture program as a second Wine process, ended when the test is done.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/command_line.h"
#include "platform/text.h"

namespace marsolin::testing {

inline const wchar_t* k_fixture_exe = L"C:\\marsolin-test\\bin\\cleaner_fixture.exe";

class ChildProcess {
 public:
  // One start: a refused start is a fault of the prefix (a process killed by
  // a recycled pid fails the parent's CreateProcess), never retried away.
  explicit ChildProcess(const std::wstring& arguments) {
    std::wstring line = L"\"" + std::wstring(k_fixture_exe) + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = ::CreateProcessW(k_fixture_exe, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, L"C:\\",
                                &si, &pi_) != FALSE;
    if (!started_) error_ = ::GetLastError();
  }
  ~ChildProcess() {
    if (!started_) return;
    if (::WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(pi_.hProcess, 9);
    ::WaitForSingleObject(pi_.hProcess, 5000);
    ::CloseHandle(pi_.hThread);
    ::CloseHandle(pi_.hProcess);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  unsigned long pid() const { return pi_.dwProcessId; }

  ::testing::AssertionResult started() const {
    if (started_) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "CreateProcessW of the fixture program failed, error " << error_;
  }

 private:
  bool started_ = false;
  DWORD error_ = 0;
  PROCESS_INFORMATION pi_{};
};

// Polls until `ready` holds or ten seconds pass.
template <class F>
bool wait_until(F ready) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A file held open by a second Wine process ("hold": no delete sharing;
// "hold-nowrite": no write sharing) until the object goes away.
class Held {
 public:
  explicit Held(const std::filesystem::path& file, const wchar_t* mode = L"hold")
      : holder_(std::wstring(mode) + L" " + platform::quote_argument(file.native())),
        marker_(file.native() + L".held") {
    marked_ = holder_.started() &&
              wait_until([this] { return ::GetFileAttributesW(marker_.c_str()) != INVALID_FILE_ATTRIBUTES; });
  }
  ~Held() { ::DeleteFileW(marker_.c_str()); }
  ::testing::AssertionResult ready() const {
    if (auto started = holder_.started(); !started) return started;
    if (marked_) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the holder of " << platform::to_utf8(marker_.native())
                                         << " did not mark it within 10 s";
  }

 private:
  ChildProcess holder_;
  std::filesystem::path marker_;
  bool marked_ = false;
};

}  // namespace marsolin::testing
