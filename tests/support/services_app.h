#pragma once
// An application handle over services a test built whole; events go nowhere.
#include <string_view>

#include "ipc/app_handle.h"

namespace marsolin::test_support {

class ServicesApp final : public ipc::AppHandle {
 public:
  explicit ServicesApp(ipc::Services services) : AppHandle(std::move(services)) {}
  void emit(std::string_view, const Json&) override {}
};

}  // namespace marsolin::test_support
