#include "test_drive.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string_view>

#include "platform/text.h"
#include "support/fixture.h"

namespace marsolin::testing {

namespace {

const char k_letters_script[] = MARSOLIN_TEST_LETTERS_SCRIPT;

// The build folder: the prefix is its wine/prefix.
std::string build_folder() {
  std::string drive_c = unix_path_of(L"C:\\x");
  if (drive_c.size() < 2) return "";
  drive_c.resize(drive_c.size() - 2);  // ".../drive_c", or ".../dosdevices/c:"
  std::string prefix = drive_c.substr(0, drive_c.find_last_of('/'));
  if (prefix.ends_with("/dosdevices")) prefix.resize(prefix.size() - std::string_view("/dosdevices").size());
  const std::string_view tail = "/wine/prefix";
  return prefix.ends_with(tail) ? prefix.substr(0, prefix.size() - tail.size()) : "";
}

// The host process that holds the letter: scripts/wine-run.sh's own, which
// became this program's Wine process and so lives exactly as long.
std::string holder_pid() {
  wchar_t pid[32];
  DWORD n = ::GetEnvironmentVariableW(L"MARSOLIN_TEST_HOST_PID", pid, 32);
  return n > 0 && n < 32 ? platform::to_utf8(std::wstring(pid, n)) : "";
}

}  // namespace

MappedDrive::MappedDrive(const std::filesystem::path& folder) : build_(build_folder()) {
  const std::string holder = holder_pid();
  if (build_.empty() || holder.empty()) {
    ADD_FAILURE() << "no build folder or no MARSOLIN_TEST_HOST_PID: run the test through scripts/wine-run.sh";
    build_.clear();
    return;
  }
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  const std::filesystem::path answer = std::filesystem::path(std::wstring(temp, n)) /
                                       platform::to_wide("marsolin-letter-" + std::to_string(::GetCurrentProcessId()) +
                                                         "-" + std::to_string(counter++) + ".txt");
  // Shorter than run_host_program's own wait, so no letter is claimed after it gave up.
  const int claimed =
      run_host_program("/usr/bin/python3", {k_letters_script, "claim", build_, "--holder", holder, "--wait", "45",
                                            "--map", unix_path_of(folder), "--out", unix_path_of(answer)});
  const std::string got = claimed == 0 ? read_text(answer) : "";
  ::DeleteFileW(answer.c_str());
  if (got.empty() || !std::isalpha(static_cast<unsigned char>(got[0]))) {
    ADD_FAILURE() << "no drive letter for " << folder.string() << " (allocator exit " << claimed << ")";
    build_.clear();
    return;
  }
  letter_ = got[0];
  const std::wstring root = platform::to_wide(this->root());
  for (int i = 0; i < 1000 && !ok_; ++i) {
    ok_ = ::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!ok_) ::Sleep(10);
  }
  if (!ok_) ADD_FAILURE() << letter_ << ": does not answer (mapped to " << unix_path_of(folder) << ")";
}

MappedDrive::~MappedDrive() {
  if (build_.empty()) return;
  if (run_host_program("/usr/bin/python3", {k_letters_script, "unmap", build_, std::string(1, letter_), "--release"}) !=
      0) {
    ADD_FAILURE() << "cannot unmap " << letter_ << ":";
  }
}

void EventLog::emit(std::string_view event, const Json& payload) {
  {
    std::lock_guard guard(lock_);
    events_.emplace_back(std::string(event), payload);
  }
  if (on_event) on_event(event, payload);
}

std::vector<std::pair<std::string, Json>> EventLog::events() const {
  std::lock_guard guard(lock_);
  return events_;
}

std::vector<std::string> EventLog::stages() const {
  std::vector<std::string> out;
  for (const auto& [name, payload] : events()) {
    out.push_back(name == "hotspot-scan:cancelled" ? "cancelled" : payload.value("stage", "?"));
  }
  return out;
}

}  // namespace marsolin::testing
