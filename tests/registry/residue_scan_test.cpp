// The residue scan over associations made with reg add under a key of the
// test's own (the scan reads it as it reads HKCR\Applications).
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "reg_fixture.h"
#include "scanner/registry/residue_scan.h"
#include "support/scratch.h"

namespace marsolin::registry {
namespace {

using namespace testing;

class ResidueScan : public ::testing::Test {
 protected:
  ResidueScan() : base_(L"Software\\MarsolinTest\\residue-" + std::to_wstring(::GetCurrentProcessId())) {}
  ~ResidueScan() override { (void)platform::delete_key_tree(HKEY_CURRENT_USER, base_); }

  std::wstring applications() const { return base_ + L"\\Applications"; }
  // An association whose open command is `command`, as a REG_SZ (or `type`).
  void add(const std::wstring& name, const std::wstring& command, const std::wstring& type = L"REG_SZ") {
    reg_ok({L"add", L"HKCU\\" + applications() + L"\\" + name + L"\\shell\\open\\command", L"/ve", L"/t", type, L"/d",
            command, L"/f"});
  }
  RegistryScanResult scan() {
    RegistryScanner scanner(process_environment());
    return scan_hkcr_applications(scanner, AssociationSource{HKEY_CURRENT_USER, applications()});
  }

  std::wstring base_;
};

std::vector<std::string> names_of(const RegistryScanResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back(e.name);
  return out;
}

TEST_F(ResidueScan, ReportsMissingProgramsOnly) {
  add(L"quoted.exe", L"\"C:\\Program Files\\Old\\app.exe\" \"%1\"");
  add(L"comma.exe", L"C:\\Old\\comma.exe, %1");
  add(L"zero.exe", L"C:\\Old\\zero.exe,0");
  add(L"blank.exe", L"   ");
  add(L"dup-a.exe", L"C:\\Old\\Dup.exe");
  add(L"dup-b.exe", L"c:\\old\\dup.exe");
  add(L"sys.exe", L"C:\\Windows\\System32\\gone.exe");
  add(L"sxs.exe", L"D:\\WINDOWS\\WinSxS\\x.dll");
  add(L"named.exe", L"D:\\Tools\\explorer.exe %1");
  add(L"exists.exe", L"\"C:\\windows\\notepad.exe\" %1");
  add(L"Zed.exe", L"D:\\Tools\\Editor.exe");
  add(L"测试.exe", L"\"D:\\旧程序\\测试.exe\" \"%1\"");
  add(L"local.exe", L"%LOCALAPPDATA%\\Tool\\tool.exe");
  add(L"mytools.exe", L"%MYTOOLS%\\tool.exe");
  add(L"expand.exe", L"%MARSOLIN_GONE%\\g.exe", L"REG_EXPAND_SZ");
  reg_ok({L"add", L"HKCU\\" + applications() + L"\\dword.exe\\shell\\open\\command", L"/ve", L"/t", L"REG_DWORD", L"/d",
          L"1", L"/f"});
  reg_ok(
      {L"add", L"HKCU\\" + applications() + L"\\nocommand.exe\\shell\\open", L"/ve", L"/d", L"C:\\Old\\x.exe", L"/f"});

  test_support::ScopedVariable local(L"LOCALAPPDATA", std::nullopt);
  test_support::ScopedVariable mytools(L"MYTOOLS", std::nullopt);
  test_support::ScopedVariable gone(L"MARSOLIN_GONE", std::wstring(L"E:\\gone"));
  auto result = scan();
  ASSERT_EQ(result.total_count, result.entries.size());
  // By the bytes of the names: upper case before lower, UTF-8 last.
  EXPECT_EQ(names_of(result), (std::vector<std::string>{"Zed.exe", "comma.exe", "dup-a.exe", "expand.exe", "local.exe",
                                                        "mytools.exe", "quoted.exe", "测试.exe"}));
  std::map<std::string, std::string> programs;
  for (const auto& e : result.entries) {
    programs[e.name] = e.associated_path;
    EXPECT_EQ(e.path, "HKEY_CLASSES_ROOT\\Applications\\" + e.name);
    EXPECT_EQ(e.issue, "关联的可执行文件不存在: " + e.associated_path);
  }
  EXPECT_EQ(programs["quoted.exe"], "C:\\Program Files\\Old\\app.exe");
  EXPECT_EQ(programs["comma.exe"], "C:\\Old\\comma.exe");
  EXPECT_EQ(programs["dup-a.exe"], "C:\\Old\\Dup.exe");
  EXPECT_EQ(programs["local.exe"], "C:\\Users\\Default\\AppData\\Local\\Tool\\tool.exe");
  EXPECT_EQ(programs["mytools.exe"], "%MYTOOLS%\\tool.exe");
  EXPECT_EQ(programs["expand.exe"], "E:\\gone\\g.exe");
  EXPECT_EQ(programs["测试.exe"], "D:\\旧程序\\测试.exe");
  EXPECT_EQ(Json(result).dump().find("\"entries\":[{\"path\""), 1u);
}

TEST_F(ResidueScan, ExistenceIsAskedOncePerPathText) {
  RegistryScanner scanner;
  EXPECT_FALSE(scanner.is_broken_association_target(""));
  EXPECT_EQ(scanner.hits() + scanner.misses(), 0u);
  EXPECT_TRUE(scanner.is_broken_association_target("D:\\Tools\\Editor.exe"));
  EXPECT_TRUE(scanner.is_broken_association_target("D:\\Tools\\Editor.exe"));
  EXPECT_EQ(scanner.misses(), 1u);
  EXPECT_EQ(scanner.hits(), 1u);
  EXPECT_FALSE(scanner.is_broken_association_target("D:\\tools\\EXPLORER.EXE"));
  EXPECT_FALSE(scanner.is_broken_association_target("C:\\Windows\\System32\\foo.exe"));
  EXPECT_FALSE(scanner.is_broken_association_target("C:\\Windows\\system\\foo.exe"));
  EXPECT_FALSE(scanner.is_broken_association_target("C:\\windows\\assembly\\a.dll"));
  EXPECT_TRUE(scanner.is_broken_association_target("C:\\Windows\\systemx\\foo.exe"));
  EXPECT_TRUE(scanner.is_broken_association_target("C:\\Old\\cmd.exe.bak\\x.exe"));
  EXPECT_FALSE(scanner.is_broken_association_target("C:\\windows\\notepad.exe"));  // exists
  EXPECT_EQ(scanner.misses(), 8u);
  EXPECT_EQ(scanner.hits(), 1u);
}

TEST_F(ResidueScan, StopsAtTheFirstHundredInRegistryOrder) {
  // 150 associations naming 150 different missing programs, imported at once.
  std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n";
  for (int i = 0; i < 150; ++i) {
    // Names whose registry order (case folded) differs from their byte order.
    std::wstring name = (i % 2 ? L"App" : L"app") + std::to_wstring(1000 - i * 7) + L".exe";
    text += L"[HKEY_CURRENT_USER\\" + applications() + L"\\" + name + L"\\shell\\open\\command]\r\n@=\"D:\\\\Gone\\\\" +
            std::to_wstring(i) + L"\\\\p.exe\"\r\n\r\n";
  }
  test_support::ScratchFolder scratch(L"residue-import");
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  ASSERT_TRUE(platform::write_file(scratch / L"many.reg", bytes));
  reg_ok({L"import", (scratch / L"many.reg").wstring()});

  auto key = platform::RegKey::open(HKEY_CURRENT_USER, applications(), KEY_READ);
  ASSERT_TRUE(key);
  auto order = key->subkey_names();
  ASSERT_TRUE(order);
  ASSERT_EQ(order->size(), 150u);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 100; ++i) expected.push_back(platform::to_utf8((*order)[i]));
  std::sort(expected.begin(), expected.end());

  auto result = scan();
  EXPECT_EQ(result.total_count, 100u);
  EXPECT_EQ(names_of(result), expected);
}

TEST(ResidueScanMissing, NoApplicationsKeyGivesAnEmptyAnswer) {
  RegistryScanner scanner;
  auto result = scan_hkcr_applications(scanner, AssociationSource{HKEY_CURRENT_USER, L"Software\\MarsolinTest\\none"});
  EXPECT_TRUE(result.entries.empty());
  EXPECT_EQ(result.total_count, 0u);
  EXPECT_TRUE(Json(result).dump().starts_with(R"({"entries":[],"total_count":0,"scan_duration_ms":)"));
}

}  // namespace
}  // namespace marsolin::registry
