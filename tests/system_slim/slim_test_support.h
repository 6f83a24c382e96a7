#pragma once
// What the slimming-line tests share: a registry key of their own under
// HKCU (removed afterwards) and Wine's reg and sc tools.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/registry.h"

namespace marsolin::system_slim::testing {

class TestKey {
 public:
  explicit TestKey(const std::wstring& name)
      : path_(L"Software\\MarsolinTest\\" + name + L"-" + std::to_wstring(::GetCurrentProcessId())) {
    (void)platform::delete_key_tree(HKEY_CURRENT_USER, path_);
    auto made = platform::RegKey::create(HKEY_CURRENT_USER, path_);
    EXPECT_TRUE(made) << (made ? "" : made.error());
  }
  ~TestKey() { (void)platform::delete_key_tree(HKEY_CURRENT_USER, path_); }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring reg_path() const { return L"HKCU\\" + path_; }
  platform::RegKey open() const { return platform::RegKey::create(HKEY_CURRENT_USER, path_).value(); }

 private:
  std::wstring path_;
};

// Wine's own reg.exe with these arguments; its exit code.
inline unsigned long run_reg(const std::vector<std::wstring>& args) {
  auto reg = platform::system_tool(L"reg.exe");
  if (!reg) return 99;
  auto ran = platform::run_captured(*reg, args);
  if (!ran) {
    ADD_FAILURE() << ran.error();
    return 99;
  }
  return ran->exit_code;
}

inline unsigned long run_sc(const std::vector<std::wstring>& args) {
  auto sc = platform::system_tool(L"sc.exe");
  if (!sc) return 99;
  auto ran = platform::run_captured(*sc, args);
  return ran ? ran->exit_code : 99;
}

}  // namespace marsolin::system_slim::testing
