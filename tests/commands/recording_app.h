#pragma once
// An application handle that keeps every event it is given, in order.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ipc/app_handle.h"

namespace marsolin::testing {

class RecordingApp final : public ipc::AppHandle {
 public:
  RecordingApp() = default;
  explicit RecordingApp(ipc::Services services) : AppHandle(std::move(services)) {}
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(lock_);
    events_.push_back({std::string(event), payload});
  }
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace marsolin::testing
