#pragma once
// An application handle over services a test built, dropping every event.
#include "ipc/app_handle.h"

namespace marsolin::migration::testing {

class TestApp final : public ipc::AppHandle {
 public:
  explicit TestApp(ipc::Services services) : AppHandle(std::move(services)) {}
  void emit(std::string_view, const Json&) override {}
};

}  // namespace marsolin::migration::testing
