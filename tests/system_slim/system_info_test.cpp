#include "system_slim/system_info.h"

#include <gtest/gtest.h>

#include "../ipc/call.h"
#include "../support/scratch.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace marsolin::system_slim {
namespace {

using test_support::ScopedVariable;

const std::wstring k_root = L"Software\\MarsolinTestSystemSlim";

class VersionKey : public ::testing::Test {
 protected:
  void TearDown() override { (void)platform::delete_key_tree(HKEY_CURRENT_USER, k_root); }
  platform::RegKey make(const std::wstring& sub) {
    auto key = platform::RegKey::create(HKEY_CURRENT_USER, k_root + L"\\" + sub);
    EXPECT_TRUE(key) << key.error();
    return std::move(*key);
  }
};

TEST_F(VersionKey, EditionLineFromTheKey) {
  auto key = make(L"v1");
  ASSERT_TRUE(key.write_string(L"ProductName", L"Windows 10 Pro"));
  ASSERT_TRUE(key.write_string(L"DisplayVersion", L"23H2"));
  ASSERT_TRUE(key.write_string(L"CurrentBuild", L"22631"));
  ASSERT_TRUE(key.write_dword(L"UBR", 4317));
  EXPECT_EQ(read_os_version(HKEY_CURRENT_USER, (k_root + L"\\v1").c_str()), "Windows 11 Pro 23H2 (Build 22631.4317)");

  ASSERT_TRUE(key.delete_value(L"UBR"));
  ASSERT_TRUE(key.write_dword(L"DisplayVersion", 5));  // not text: counts as empty
  EXPECT_EQ(read_os_version(HKEY_CURRENT_USER, (k_root + L"\\v1").c_str()), "Windows 11 Pro (Build 22631.0)");

  ASSERT_TRUE(key.delete_value(L"ProductName"));
  EXPECT_EQ(read_os_version(HKEY_CURRENT_USER, (k_root + L"\\v1").c_str()), "Windows");
  EXPECT_EQ(read_os_version(HKEY_CURRENT_USER, (k_root + L"\\absent").c_str()), "Windows");
}

TEST_F(VersionKey, ProcessorNameTrimmedElseTheIdentifierAsItIs) {
  auto key = make(L"cpu");
  const std::wstring cpu = k_root + L"\\cpu";
  ASSERT_TRUE(key.write_string(L"ProcessorNameString", L" \t Intel(R) Core(TM) i7\u3000 "));
  ScopedVariable id(L"PROCESSOR_IDENTIFIER", std::wstring(L" Intel64 Family 6 "));
  EXPECT_EQ(read_cpu_info(HKEY_CURRENT_USER, cpu.c_str()), "Intel(R) Core(TM) i7");

  ASSERT_TRUE(key.write_string(L"ProcessorNameString", L""));
  EXPECT_EQ(read_cpu_info(HKEY_CURRENT_USER, cpu.c_str()), " Intel64 Family 6 ");

  ScopedVariable none(L"PROCESSOR_IDENTIFIER", std::nullopt);
  EXPECT_EQ(read_cpu_info(HKEY_CURRENT_USER, (k_root + L"\\absent").c_str()), "未知处理器");
}

TEST(SystemInfo, NamesFromTheEnvironmentWithFallbacks) {
  ScopedVariable computer(L"COMPUTERNAME", std::nullopt);
  ScopedVariable user(L"USERNAME", std::wstring(L"测试用户"));
  const auto before = ::GetTickCount64() / 1000;
  auto info = read_system_info();
  const auto after = ::GetTickCount64() / 1000;
  EXPECT_EQ(info.os_name, "Microsoft Windows");
  EXPECT_EQ(info.os_arch, "x64 (64位)");
  EXPECT_EQ(info.computer_name, "未知");
  EXPECT_EQ(info.user_name, "测试用户");
  EXPECT_GE(info.cpu_cores, 1u);
  EXPECT_GT(info.total_memory, 0u);
  EXPECT_LE(info.available_memory, info.total_memory);
  EXPECT_GE(info.uptime_seconds, before);
  EXPECT_LE(info.uptime_seconds, after);
}

TEST(SystemInfo, CommandAnswersTheRecordInOrder) {
  auto a = ipc::testing::call(ipc::command_table(), "get_system_info");
  ASSERT_TRUE(a.reply);
  ASSERT_TRUE(a.reply->ok) << a.reply->value.dump();
  std::vector<std::string> keys;
  for (const auto& [k, v] : a.reply->value.items()) keys.push_back(k);
  const std::vector<std::string> expected = {"os_name",          "os_version",    "os_arch",   "computer_name",
                                             "user_name",        "cpu_info",      "cpu_cores", "total_memory",
                                             "available_memory", "uptime_seconds"};
  EXPECT_EQ(keys, expected);
  // The prefix's own version key, read independently.
  auto key = platform::RegKey::open(HKEY_LOCAL_MACHINE, k_windows_version_key);
  ASSERT_TRUE(key);
  auto product = key->read_string(L"ProductName");
  ASSERT_TRUE(product);
  EXPECT_EQ(a.reply->value["os_version"].get<std::string>().rfind(platform::to_utf8(*product), 0), 0u);
}

}  // namespace
}  // namespace marsolin::system_slim
