#include "test_drive.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/fixture.h"

namespace marsolin::testing {

MappedDrive::MappedDrive(char letter, const std::filesystem::path& folder) : letter_(letter) {
  std::string drive_c = unix_path_of(L"C:\\x");
  if (drive_c.size() < 2) {
    ADD_FAILURE() << "no Unix path for C:";
    return;
  }
  drive_c.resize(drive_c.size() - 2);  // ".../drive_c", or ".../dosdevices/c:"
  std::string parent = drive_c.substr(0, drive_c.find_last_of('/'));
  std::string devices = parent.ends_with("/dosdevices") ? parent : parent + "/dosdevices";
  link_ = devices + "/" + std::string(1, static_cast<char>(letter + 32)) + ":";
  run_host_program("/bin/rm", {"-f", link_});
  if (run_host_program("/bin/ln", {"-s", unix_path_of(folder), link_}) != 0) {
    ADD_FAILURE() << "cannot map " << letter << ": to " << folder.string();
    return;
  }
  std::wstring root = std::wstring(1, static_cast<wchar_t>(letter)) + L":\\";
  for (int i = 0; i < 1000 && !ok_; ++i) {
    ok_ = ::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!ok_) ::Sleep(10);
  }
  if (!ok_) ADD_FAILURE() << letter << ": does not answer (" << link_ << " -> " << unix_path_of(folder) << ")";
}

MappedDrive::~MappedDrive() {
  if (!link_.empty()) run_host_program("/bin/rm", {"-f", link_});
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
