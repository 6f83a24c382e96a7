#pragma once
// A drive letter of the test's own, mapped to a fixture folder the way Wine
// maps drives (a link in the prefix's dosdevices), and an application
// handle that keeps every event.
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ipc/app_handle.h"

namespace marsolin::testing {

// The letter comes from the tests' one allocator (scripts/test_drive_letters.py),
// held for this test program until the drive goes. Destroy it before its
// folder: it unmaps, waits until no Wine process can still take the folder
// for the drive's root, and only then frees the letter.
class MappedDrive {
 public:
  explicit MappedDrive(const std::filesystem::path& folder);
  ~MappedDrive();
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;
  bool ok() const { return ok_; }
  // Upper case; '?' when no letter came.
  char letter() const { return letter_; }
  // "X:\\"
  std::string root() const { return std::string(1, letter_) + ":\\"; }

 private:
  std::string build_;
  char letter_ = '?';
  bool ok_ = false;
};

class EventLog final : public ipc::AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override;
  std::vector<std::pair<std::string, Json>> events() const;
  // The stage of each progress event; "cancelled" for the cancel event.
  std::vector<std::string> stages() const;
  // Runs on every event, after it was kept.
  std::function<void(std::string_view, const Json&)> on_event;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace marsolin::testing
