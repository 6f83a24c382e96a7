#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/path_compare.h"
#include "platform/profile_list.h"
#include "platform/registry.h"
#include "platform/text.h"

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

// Wine keeps an entry for its one account, as Windows does for every
// account that has logged on.
TEST(ProfileList, TheRunningUsersEntryNamesItsProfileFolder) {
  auto listed = listed_profile_folder();
  ASSERT_TRUE(listed) << listed.error();
  auto shell = known_folder(FOLDERID_Profile);
  ASSERT_TRUE(shell) << shell.error();
  EXPECT_EQ(path_compare_form(to_utf8(listed->native())), path_compare_form(to_utf8(shell->native())));
  EXPECT_TRUE(is_folder(*listed));
  auto profile = profile_folder();  // Wine's token always reads as elevated: the list's
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(*profile, *listed);
}

// A value of the machine's registry is expanded against the machine's own
// variables: this process's come partly from the user's HKCU\Environment.
TEST(ProfileList, ItsVariablesAreTheMachinesNotThisProcesss) {
  auto windows = windows_folder();
  ASSERT_TRUE(windows) << windows.error();
  const std::wstring machine_root = windows->native();
  ScopedVariable drive(L"SystemDrive", L"Q:");
  ScopedVariable root(L"SystemRoot", L"Q:\\Elsewhere");
  const ToolEnvironment machine = machine_environment();
  EXPECT_EQ(machine.expand(L"%SystemDrive%\\Users\\ann"), machine_root.substr(0, 2) + L"\\Users\\ann");
  EXPECT_EQ(machine.expand(L"%systemroot%\\System32\\config\\systemprofile"),
            machine_root + L"\\System32\\config\\systemprofile");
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
