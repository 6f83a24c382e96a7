#include "version_info/version_info.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/text.h"
#include "support/fixture.h"

namespace marsolin::version_info {
namespace {

namespace fs = std::filesystem;

// The fixture libraries are built beside the test program; they are copied
// into a folder of the prefix so their paths are ordinary Windows paths.
class VersionResources : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path beside = testing::test_program_dir();
    for (const wchar_t* name :
         {L"vi_chinese_company.dll", L"vi_generic_product.dll", L"vi_no_translation.dll", L"vi_weak_names.dll"}) {
      ASSERT_TRUE(::CopyFileW((beside / name).c_str(), (dir_ / name).c_str(), FALSE)) << ::GetLastError();
    }
  }
  std::string dll(const wchar_t* name) const { return platform::to_utf8((dir_ / name).native()); }

  testing::FixtureDir dir_{"vi"};
};

TEST_F(VersionResources, ChoosesTheDisplayName) {
  const std::pair<const wchar_t*, std::optional<std::string>> cases[] = {
      {L"vi_chinese_company.dll", "示例软件有限公司"},               // Chinese company wins over the product
      {L"vi_generic_product.dll", "Fixture Component Description"},  // the generic system name is skipped
      {L"vi_no_translation.dll", std::nullopt},                      // string tables alone are not read
      {L"vi_weak_names.dll", std::nullopt},                          // "X", "UNKNOWN", a Latin company
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(read_version_info(dll(name)), expected) << dll(name);
  // A command line reaches the same file.
  EXPECT_EQ(read_version_info("  \"" + dll(L"vi_chinese_company.dll") + "\" /background "), "示例软件有限公司");
  EXPECT_EQ(read_version_info(dll(L"vi_generic_product.dll") + " -k netsvcs"), "Fixture Component Description");
  EXPECT_EQ(read_version_info(dll(L"missing.dll")), std::nullopt);
  EXPECT_EQ(read_version_info("   "), std::nullopt);
}

TEST_F(VersionResources, IndirectStrings) {
  std::string lib = dll(L"vi_chinese_company.dll");
  EXPECT_EQ(resolve_indirect_string(" @" + lib + ",-101 "), "回收站测试");
  EXPECT_EQ(resolve_indirect_string("@" + lib + ",-102"), std::nullopt);  // resolves to another "@" text
  EXPECT_EQ(resolve_indirect_string("@" + lib + ",-999"), std::nullopt);
  EXPECT_EQ(resolve_indirect_string(lib + ",-101"), std::nullopt);
  EXPECT_EQ(resolve_indirect_string(""), std::nullopt);
}

TEST(ExtractExecutablePath, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"C:\\Program Files\\App\\app.exe\" --minimized", "C:\\Program Files\\App\\app.exe"},
      {"\"C:\\Program Files\\App\\app.exe --minimized", "\"C:\\Program Files\\App\\app.exe"},
      {"C:\\tools\\run.bat C:\\tools\\real.exe", "C:\\tools\\run.bat C:\\tools\\real.exe"},
      {"C:\\Tools\\APP.EXE /s", "C:\\Tools\\APP.EXE"},
      {"rundll32.exe C:\\x\\y.dll,Entry", "rundll32.exe"},
      {"C:\\x\\y.DLL,Entry", "C:\\x\\y.DLL"},
      {"  C:\\Windows\\system32\\compmgmt.msc /s ", "C:\\Windows\\system32\\compmgmt.msc /s"},
      {"", ""},
  };
  for (const auto& [line, path] : cases) EXPECT_EQ(extract_executable_path(line), path) << line;
}

TEST(IsMeaningfulName, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"Steam", true},
      {"QQ", true},
      {"X", false},
      {" X ", false},
      {"宝", true},  // one Chinese character is three bytes
      {"UNKNOWN", false},
      {"windows operating system", false},
      {"Microsoft\xC2\xAE Windows\xC2\xAE Operating System", false},
      {"Microsoft Windows Operating System Pro", true},
      {"", false},
  };
  for (const auto& [name, meaningful] : cases) EXPECT_EQ(is_meaningful_name(name), meaningful) << name;
}

TEST(ExpandEnvVars, ExpandsOrGivesTheInputBack) {
  wchar_t root[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(expand_env_vars("%SystemRoot%\\system32 "), platform::to_utf8(std::wstring(root, n)) + "\\system32 ");
  EXPECT_EQ(expand_env_vars("%MARSOLIN_SURELY_UNSET%"), "%MARSOLIN_SURELY_UNSET%");
  std::wstring long_value(1100, L'x');
  ASSERT_TRUE(::SetEnvironmentVariableW(L"MARSOLIN_LONG_VALUE", long_value.c_str()));
  EXPECT_EQ(expand_env_vars("%MARSOLIN_LONG_VALUE%"), "%MARSOLIN_LONG_VALUE%");
  ::SetEnvironmentVariableW(L"MARSOLIN_LONG_VALUE", nullptr);
}

}  // namespace
}  // namespace marsolin::version_info
