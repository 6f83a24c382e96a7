// The shell-icon rules as tables: the canonical CLSID, the target check, the
// lock in SDDL text, attribution and the system-component test; indirect
// names through Wine; SDDL read, applied and unlocked on real keys.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/key_security.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/user_sid.h"
#include "scanner/registry/residue_scan.h"
#include "scanner/registry/shell_icon_access.h"
#include "scanner/registry/shell_icon_backup.h"
#include "scanner/registry/reg_file.h"
#include "scanner/registry/shell_icon_rules.h"
#include "scanner/registry/shell_icon_scan.h"
#include "shell_icon_fixture.h"
#include "support/scratch.h"

namespace marsolin::registry {
namespace {

using Opt = std::optional<std::string>;

TEST(ShellIconRules, NormalizeClsid) {
  const std::pair<const char*, Opt> cases[] = {
      {"{abcdef01-2345-6789-abcd-ef0123456789}", "{ABCDEF01-2345-6789-ABCD-EF0123456789}"},
      {"  {abcdef01-2345-6789-abcd-ef0123456789}\t", "{ABCDEF01-2345-6789-ABCD-EF0123456789}"},
      {"\xE3\x80\x80{ABCDEF01-2345-6789-ABCD-EF0123456789}", "{ABCDEF01-2345-6789-ABCD-EF0123456789}"},
      {"abcdef01-2345-6789-abcd-ef0123456789", std::nullopt},
      {"{abcdef01-2345-6789-abcd-ef012345678G}", std::nullopt},
      {"{abcdef01-2345-6789-abcdef0123456789}", std::nullopt},
      {"{abcdef01-2345-6789-abcd-ef0123456789-}", std::nullopt},
      {"{abcdef0-12345-6789-abcd-ef0123456789}", std::nullopt},
      {"{}", std::nullopt},
      {"{", std::nullopt},
      {"Foo", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(normalize_clsid(text), want) << text;
}

TEST(ShellIconRules, TargetCheckInOrder) {
  auto target = [](const char* clsid, const char* hive, const char* view) {
    return ShellIconTarget{clsid, hive, view, ShellEntryKind::my_computer};
  };
  const char* good = "{abcdef01-2345-6789-abcd-ef0123456789}";
  const std::pair<ShellIconTarget, const char*> refused[] = {
      {target("{bad}", "HKCR", "x"), "CLSID 格式无效"},
      {target("{20d04fe0-3aea-1069-a2d8-08002b30309d}", "HKCR", "x"), "系统外壳节点受保护，禁止修改"},
      {target(good, "hkcu", "default"), "不支持的注册表 Hive"},
      {target(good, "HKCU", "64"), "当前版本只允许操作 HKCU 默认视图"},
      {target(good, "HKCU", "32"), "当前版本只允许操作 HKCU 默认视图"},
      {target(good, "HKLM", "Default"), "不支持的 Registry View"},
  };
  for (const auto& [t, text] : refused) {
    auto checked = validate_shell_icon_target(t);
    ASSERT_FALSE(checked) << text;
    EXPECT_EQ(checked.error(), text);
  }
  auto nav = ShellIconTarget{good, "HKLM", "32", ShellEntryKind::navigation_pane};
  auto checked = validate_shell_icon_target(nav);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->clsid, "{ABCDEF01-2345-6789-ABCD-EF0123456789}");
  EXPECT_EQ(checked->entry_kind, ShellEntryKind::navigation_pane);
  EXPECT_EQ(shell_icon_key_path(*checked), "HKLM\\Software\\Classes\\CLSID\\{ABCDEF01-2345-6789-ABCD-EF0123456789}");
  EXPECT_EQ(*view_flag_of("64"), 0x100u);
  EXPECT_EQ(*view_flag_of("32"), 0x200u);
  EXPECT_EQ(*view_flag_of("default"), 0u);
  EXPECT_EQ(view_flag_of("x").error(), "不支持的 Registry View");
  EXPECT_EQ(*view_flag_of("64"), static_cast<std::uint32_t>(KEY_WOW64_64KEY));
}

TEST(ShellIconRules, LockRecogniser) {
  const std::pair<const char*, bool> cases[] = {
      {"O:BAG:SYD:(A;;KA;;;BA)(D;;DCLCSD;;;WD)", true},
      {"D:(D;;0x10006;;;WD)", true},
      {"D:(D;OICI;0xF003F;;;WD)", true},
      {"D:(D;; dclcsd ;;;WD)", true},
      {"D:(D;;0X+10006;;;WD)", true},
      {"D:(D;;0x00010006;;;WD)", true},
      {"D:(D;;DC;;;WD)", false},
      {"D:(A;;DCLCSD;;;WD)", false},
      {"D:(D;;DCLCSD;;;BA)", false},
      {"D:(D;;0X;;;WD)", false},
      {"D:(D;;0X+;;;WD)", false},
      {"D:(D;;0x-1;;;WD)", false},
      {"D:(D;;0x1FFFFFFFF;;;WD)", false},
      {"D:(D;;0x10004;;;WD)", false},
      {"D:(D;;DCLCSD;;;wd)", false},
      {"D:(D;;DCLCSD;;WD)", false},
      {"D:(A;;KA;;;BA)(D;;DCLCSD;;;W", false},
      {"D:(A;;KA;;;BA)(D;;DCLCSD;;;WD", true},  // the rest after the last "(" counts
  };
  for (const auto& [sddl, lock] : cases) EXPECT_EQ(has_anti_resurrection_lock(sddl), lock) << sddl;
  EXPECT_EQ(without_lock_entries("O:BAG:SYD:(A;;KA;;;BA)(D;;DCLCSD;;;WD)(A;;KR;;;WD)"),
            Opt("O:BAG:SYD:(A;;KA;;;BA)(A;;KR;;;WD)"));
  EXPECT_EQ(without_lock_entries("D:(A;;KA;;;BA)"), std::nullopt);
  EXPECT_EQ(without_lock_entries("D:(D;;DCLCSD;;;WD)(A;;KA;;;BA"), std::nullopt);
}

TEST(ShellIconRules, KnownApplicationsAndNames) {
  struct Case {
    const char* clsid;
    const char* name;
    Opt server;
    Opt known;
    Opt application;
  };
  const char* any = "{00000000-0000-0000-0000-000000000001}";
  const Case cases[] = {
      {"{679f137c-3162-45da-be3c-2f9c3d093f64}", "Whatever", std::nullopt, "百度网盘", "百度网盘"},
      {any, "Baidu Netdisk", std::nullopt, "百度网盘", "百度网盘"},
      {any, "My Files", "C:\\Program Files\\Thunder\\ThunderShell.dll", "迅雷", "迅雷"},
      {any, "My Files", "C:\\Program Files\\Thunder\\shell.dll", std::nullopt, "My Files"},
      {any, "wps and thunder", std::nullopt, "WPS", "WPS"},
      {any, "Cloud 115", std::nullopt, "115", "115"},
      {any, "夸克", std::nullopt, "夸克网盘", "夸克网盘"},
      {any, "ALIYUN", std::nullopt, "阿里云盘", "阿里云盘"},
      {any, "  Drive X  ", std::nullopt, std::nullopt, "Drive X"},
      {any, "CLSID_FooFolder", std::nullopt, std::nullopt, std::nullopt},
      {any, "RegFolder Items", std::nullopt, std::nullopt, std::nullopt},
      {any, "ThisPC", std::nullopt, std::nullopt, std::nullopt},
      {any, "This PC", std::nullopt, std::nullopt, "This PC"},
      {any, "   ", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_known_cloud_app(c.clsid, c.name, c.server), c.known) << c.name;
    EXPECT_EQ(derive_application_name(c.clsid, c.name, c.server), c.application) << c.name;
  }
  const std::pair<const char*, const char*> stems[] = {
      {"C:\\x\\ThunderShell.dll", "thundershell"},
      {"C:\\x\\.hidden", ".hidden"},
      {"C:\\x\\..", ".."},
      {"C:\\x\\a.b.c\\", "a.b"},
      {"C:\\", ""},
      {"", ""},
      {"C:/x/Quark.EXE", "quark"},
  };
  for (const auto& [path, stem] : stems) EXPECT_EQ(server_file_stem(path), stem) << path;
}

TEST(ShellIconRules, SystemComponentPaths) {
  test_support::ScopedVariable windir(L"WINDIR", L"C:\\Windows");
  test_support::ScopedVariable root(L"SYSTEMROOT", L"C:\\Windows");
  auto env = process_environment();
  const std::pair<const char*, bool> cases[] = {
      {"%SystemRoot%\\System32\\shell32.dll", true},
      {"%windir%\\SysWOW64\\x.dll", true},
      {"C:/Windows/SysWOW64/x.dll", true},
      {"c:\\windows\\system32\\x.dll", true},
      {"C:\\Program Files\\Microsoft\\Foo\\foo.dll", true},
      {"C:\\Program Files\\Foo\\foo.dll", false},
      {"\"C:\\Windows\\System32\\shell32.dll\"", false},
      {"C:\\Windows\\System\\x.dll", false},
  };
  for (const auto& [path, system] : cases) EXPECT_EQ(is_system_component_path(path, env), system) << path;

  // Fallbacks of the table, without touching the process.
  auto only = [](std::map<std::string, std::string> vars) -> EnvironmentLookup {
    return [vars](std::string_view name) -> Opt {
      auto it = vars.find(std::string(name));
      return it == vars.end() ? Opt() : Opt(it->second);
    };
  };
  EXPECT_TRUE(is_system_component_path("%WINDIR%\\system32\\a.dll", only({{"SYSTEMROOT", "C:\\Windows"}})));
  EXPECT_TRUE(is_system_component_path("%SYSTEMDRIVE%\\Win\\system32\\a.dll", only({{"WINDIR", "D:\\Win"}})));
  EXPECT_FALSE(is_system_component_path("%SYSTEMDRIVE%\\Win\\system32\\a.dll", only({})));
  EXPECT_TRUE(is_system_component_path("C:\\Windows\\System32\\a.dll", only({})));
}

TEST(ShellIconRules, IndirectNamesResolveThroughWine) {
  std::string shell32 = "@C:\\windows\\system32\\shell32.dll,-7";
  auto resolved = resolve_display_name(shell32);
  EXPECT_NE(resolved, shell32);
  EXPECT_FALSE(is_blank(resolved));
  const std::string missing = "@C:\\windows\\system32\\marsolin-missing.dll,-7";
  EXPECT_EQ(resolve_display_name(missing), missing);
  EXPECT_EQ(resolve_display_name("Plain name"), "Plain name");
  EXPECT_EQ(resolve_display_name(""), "");
}

// A key of this process under HKCU\Software\MarsolinTest, readable and
// deletable again before it goes, whatever a test left on it.
class AclKey {
 public:
  AclKey() : path_(L"Software\\MarsolinTest\\shell-acl-" + std::to_wstring(::GetCurrentProcessId())) {
    auto made = platform::RegKey::create(HKEY_CURRENT_USER, path_);
    EXPECT_TRUE(made);
  }
  ~AclKey() {
    if (auto key = open()) {
      PSECURITY_DESCRIPTOR sd = nullptr;
      if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr)) {
        ::RegSetKeySecurity(key->get(), DACL_SECURITY_INFORMATION, sd);
        ::LocalFree(sd);
      }
    }
    (void)platform::delete_key_tree(HKEY_CURRENT_USER, path_);
  }
  Result<platform::RegKey> open() const {
    return platform::RegKey::open(HKEY_CURRENT_USER, path_, KEY_READ | WRITE_DAC | WRITE_OWNER);
  }

 private:
  std::wstring path_;
};

TEST(ShellIconAcl, ReadThenApplyLeavesTheKeyUnchanged) {
  AclKey fixture;
  auto key = fixture.open();
  ASSERT_TRUE(key) << key.error();
  auto before = platform::read_key_sddl(key->get());
  ASSERT_TRUE(before) << before.error();
  EXPECT_TRUE(before->starts_with("O:")) << *before;
  EXPECT_NE(before->find("D:"), std::string::npos) << *before;
  auto applied = platform::apply_key_sddl(key->get(), *before);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*platform::read_key_sddl(key->get()), *before);
  EXPECT_EQ(platform::apply_key_sddl(key->get(), "not sddl").error().rfind("解析备份 ACL 失败: ", 0), 0u);
}

TEST(ShellIconAcl, LockAddedWithWin32ReadsBackAndComesOffAlone) {
  AclKey fixture;
  auto key = fixture.open();
  ASSERT_TRUE(key) << key.error();
  // Two entries of our own around which the lock must come off.
  auto base = "O:BAG:SYD:(A;;KA;;;BA)(A;;KR;;;WD)(A;;KA;;;SY)";
  ASSERT_TRUE(platform::apply_key_sddl(key->get(), base));
  auto plain = *platform::read_key_sddl(key->get());
  EXPECT_FALSE(has_anti_resurrection_lock(plain)) << plain;
  EXPECT_EQ(remove_anti_resurrection_lock(key->get()).error(), "目标节点不存在 Corvalde 防复活 ACL");

  testing::add_lock(key->get());
  auto locked = platform::read_key_sddl(key->get());
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_TRUE(has_anti_resurrection_lock(*locked)) << *locked;
  // Wine enforces it while the server runs: no value can be written.
  auto writable = platform::RegKey::open(
      HKEY_CURRENT_USER, L"Software\\MarsolinTest\\shell-acl-" + std::to_wstring(::GetCurrentProcessId()),
      KEY_SET_VALUE);
  EXPECT_FALSE(writable);

  auto removed = remove_anti_resurrection_lock(key->get());
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*platform::read_key_sddl(key->get()), plain);
}

// What a backup may write when imported: every key line, as the importer
// reads them, the entry's own key or below it, and no deletion.
TEST(ShellIconRegFile, OnlyTheEntrysOwnKeys) {
  const std::string key = "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\{AB}";
  const std::u16string head = u"Windows Registry Editor Version 5.00\r\n\r\n";
  const std::u16string own =
      u"[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\{ab}]\r\n"
      u"@=\"x\"\r\n\"v\"=hex:00,\\\r\n  01\r\n";
  const std::u16string sub_deleted =
      u"[-HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\{AB}\\s]"
      u"\r\n";
  auto bytes = [](const std::u16string& text, bool mark = true) {
    std::string b = mark ? "\xFF\xFE" : "";
    for (char16_t c : text) {
      b.push_back(static_cast<char>(c & 0xFF));
      b.push_back(static_cast<char>(c >> 8));
    }
    return b;
  };
  const std::string outside = "备份文件写入了该节点以外的注册表位置";
  const std::string not_reg = "备份文件不是 reg 导出的格式";
  struct Case {
    const char* label;
    std::string file;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"own key", bytes(head + own), std::nullopt},
      {"a sub-key deleted", bytes(head + own + sub_deleted), "备份文件第 7 行要删除注册表内容，导出的备份不会这样写"},
      {"a deletion above it", bytes(head + own + u"[-HKEY_CURRENT_USER\\Software]\r\n"), outside},
      {"another hive", bytes(head + own + u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n"), outside},
      {"a sibling sharing the prefix",
       bytes(head +
             u"[HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\{AB}x]\r\n"),
       outside},
      {"behind a lone carriage return", bytes(head + own + u"\"a\"=\"b\"\r  [HKEY_CURRENT_USER\\X]\r\n"), outside},
      {"after an ideographic space", bytes(head + own + u"\u3000[HKEY_CURRENT_USER\\X]\r\n"),
       "备份文件第 7 行无法识别"},
      {"as a continuation line", bytes(head + own + u"\"h\"=hex:00,\\\r\n[HKEY_CURRENT_USER\\X]\r\n"),
       "备份文件第 7 行无法识别"},
      {"text after the name", bytes(head + own + u"[HKEY_CURRENT_USER\\X] ;\r\n"), "备份文件里有无法识别的注册表项"},
      {"no byte-order mark", bytes(head + own, false), not_reg},
      {"the old header", bytes(u"REGEDIT4\r\n" + own), not_reg},
      {"a NUL inside", bytes(head + own + std::u16string(1, u'\0') + u"[HKEY_CURRENT_USER\\X]\r\n"), not_reg},
  };
  for (const auto& c : cases) EXPECT_EQ(reg_file_problem(c.file, key), c.problem) << c.label;
  // The 32-bit view's export may spell its key through WOW6432Node.
  const std::string machine =
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\{AB}";
  auto wow = bytes(head +
                   u"[HKEY_LOCAL_"
                   u"MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpac"
                   u"e\\{AB}]\r\n");
  EXPECT_EQ(reg_file_problem(wow, machine, true), std::nullopt);
  EXPECT_EQ(reg_file_problem(wow, machine, false), outside);
}

// A saved access list goes back only when no one but the system's own
// accounts (and the user, on the user's hive) may change the key.
TEST(ShellIconRegFile, SavedAccessListsLettingOthersWriteAreRefused) {
  const std::string refused = "备份中的权限允许其他用户修改该节点，已拒绝恢复";
  const std::string user = platform::current_user_sid().value_or("S-1-5-21-1-2-3-1000");
  struct Case {
    std::string sddl, hive;
    bool ok;
  };
  const Case cases[] = {
      {"O:BAG:SYD:(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;WD)(D;;0x10006;;;WD)", "HKLM", true},
      {"O:BAG:SYD:(A;CIIO;GA;;;CO)(A;CI;KA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)", "HKLM",
       true},
      {"O:BAG:SYD:(A;;KA;;;SY)(A;;KA;;;WD)", "HKLM", false},
      {"O:BAG:SYD:(A;CIIO;KW;;;BU)", "HKLM", false},       // inheritable: the sub-keys reg import makes
      {"O:BAG:SYD:(A;;0x2;;;AU)", "HKLM", false},          // set value alone
      {"O:WDG:SYD:(A;;KR;;;WD)", "HKLM", false},           // an owner may rewrite the list
      {"O:BAG:SY", "HKLM", false},                         // no DACL at all
      {"O:BAG:SYD:(A;;KA;;;" + user + ")", "HKCU", true},  // the user's own hive
      {"O:BAG:SYD:(A;;KA;;;" + user + ")", "HKLM", false},
      {"not sddl", "HKLM", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(descriptor_problem(c.sddl, c.hive), c.ok ? std::nullopt : std::optional<std::string>(refused))
        << c.sddl << " " << c.hive;
  }
}

}  // namespace
}  // namespace marsolin::registry
