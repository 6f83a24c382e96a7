#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace marsolin::platform {
namespace {

// Sets a variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    auto old = environment_variable(name);
    if (old) old_ = *old;
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(EnvironmentText, UnsetAndBrokenUtf16ReadAsNothing) {
  const wchar_t lone_high[] = {L'C', 0xD800, L':', 0};
  const wchar_t lone_low[] = {0xDC00, 0};
  const wchar_t pair[] = {L'D', 0xD83D, 0xDE00, 0};
  const std::pair<const wchar_t*, std::optional<std::string>> cases[] = {
      {nullptr, std::nullopt},   {L"", std::nullopt},  // an empty value is unset for Windows too
      {L"C:\\用户", "C:\\用户"}, {lone_high, std::nullopt}, {lone_low, std::nullopt}, {pair, "D\xF0\x9F\x98\x80"},
  };
  for (const auto& [value, expected] : cases) {
    ScopedVariable v(L"MARSOLIN_TEST_VAR", value);
    EXPECT_EQ(environment_text(L"MARSOLIN_TEST_VAR"), expected);
  }
}

TEST(KnownFolders, WindowsAndSystemFolders) {
  auto windows = windows_folder();
  auto system = system_folder();
  ASSERT_TRUE(windows) << windows.error();
  ASSERT_TRUE(system) << system.error();
  EXPECT_TRUE(windows->is_absolute());
  EXPECT_TRUE(std::filesystem::exists(*windows / L"explorer.exe"));
  EXPECT_TRUE(std::filesystem::exists(*system / L"cmd.exe"));
}

TEST(RegistryOpen, ReportsTheSystemStatus) {
  LSTATUS status = ERROR_SUCCESS;
  EXPECT_FALSE(RegKey::open(HKEY_CURRENT_USER, L"Software\\MarsolinTest\\absent-key", KEY_READ, &status));
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RegKey::open(HKEY_CURRENT_USER, L"Software", KEY_READ, &status));
  EXPECT_EQ(status, ERROR_SUCCESS);
}

}  // namespace
}  // namespace marsolin::platform
