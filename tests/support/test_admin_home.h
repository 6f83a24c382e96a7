#pragma once
// A test's own admin-only home: a folder of the test's making, checked to be
// a real folder but not for its owner. Under Wine a folder's owner always
// reads as the token's user, so the real home's owner check refuses every
// folder there; that decision is covered by admin_home_test on descriptors.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/admin_home.h"

namespace marsolin::test_support {

class TestAdminHome final : public platform::AdminHome {
 public:
  TestAdminHome(std::filesystem::path parent, std::vector<std::wstring> levels)
      : AdminHome(std::move(parent), std::move(levels)) {}

 private:
  Result<void> make_level(const std::filesystem::path& level) const override {
    std::error_code failed;
    std::filesystem::create_directory(level, failed);
    if (failed) return err("创建测试目录失败: " + failed.message());
    return platform::real_folder_refusal(level);
  }
  Result<void> make_sealed_level(const std::filesystem::path& level) const override { return make_level(level); }
};

// An admin-only home that cannot be trusted, as every home reads under Wine
// and on a machine whose vendor folder a user made first.
class RefusedAdminHome final : public platform::AdminHome {
 public:
  explicit RefusedAdminHome(std::filesystem::path parent) : AdminHome(std::move(parent), {L"home"}) {}

 private:
  Result<void> make_level(const std::filesystem::path&) const override {
    return err("所有者不是 Administrators 或 SYSTEM");
  }
  Result<void> make_sealed_level(const std::filesystem::path& level) const override { return make_level(level); }
};

}  // namespace marsolin::test_support
