// The admin-only home: when a folder's security makes it the program's own,
// and the folders it makes and then trusts. Wine enforces no ACL, so what a
// non-administrator could do is shown by the descriptors it would leave.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/admin_home.h"
#include "platform/error.h"
#include "support/scratch.h"

namespace marsolin::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> verdict(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) << sddl;
  auto refusal = admin_only_folder_refusal(sd);
  ::LocalFree(sd);
  return refusal;
}

TEST(AdminHomeDecision, OnlyAnAdminOwnedProtectedFolderNoOneElseMayChangeIsTrusted) {
  const std::wstring admins = L"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  struct Case {
    std::wstring sddl;
    const char* refusal;  // none: trusted
  } cases[] = {
      {L"O:BAG:SYD:P" + admins + L"(A;OICI;0x1200a9;;;BU)", nullptr},
      {L"O:SYG:SYD:P" + admins, nullptr},
      // Denials take nothing away from the verdict.
      {L"O:BAG:SYD:P(D;OICI;FA;;;WD)" + admins, nullptr},
      // Made beforehand by a user: the user owns it and may change its DACL.
      {L"O:BUG:SYD:P" + admins, "所有者不是 Administrators 或 SYSTEM"},
      {L"O:S-1-5-21-1-2-3-1001G:SYD:P" + admins, "所有者不是 Administrators 或 SYSTEM"},
      // Inherits from %ProgramData%, which lets Users make folders.
      {L"O:BAG:SYD:" + admins, "访问控制列表继承自上级文件夹"},
      {L"O:BAG:SY", "没有访问控制列表"},
      {L"O:BAG:SYD:P" + admins + L"(A;OICI;FA;;;BU)", "管理员和 SYSTEM 以外的账户可以修改"},
      {L"O:BAG:SYD:P" + admins + L"(A;;0x2;;;AU)", "管理员和 SYSTEM 以外的账户可以修改"},   // add a file
      {L"O:BAG:SYD:P" + admins + L"(A;;0x40;;;WD)", "管理员和 SYSTEM 以外的账户可以修改"},  // delete a child
      {L"O:BAG:SYD:P" + admins + L"(A;;WD;;;BU)", "管理员和 SYSTEM 以外的账户可以修改"},    // change the DACL
      // What is made inside later would take it.
      {L"O:BAG:SYD:P" + admins + L"(A;OICIIO;FA;;;CO)", "管理员和 SYSTEM 以外的账户可以修改"},
  };
  for (const auto& c : cases) {
    auto refusal = verdict(c.sddl.c_str());
    if (c.refusal) {
      EXPECT_EQ(refusal.value_or("(trusted)"), c.refusal) << std::string(c.sddl.begin(), c.sddl.end());
    } else {
      EXPECT_FALSE(refusal) << *refusal << " " << std::string(c.sddl.begin(), c.sddl.end());
    }
  }
}

// Makes a folder with the given security, as someone else could have beforehand.
void make_with(const fs::path& folder, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  EXPECT_TRUE(::CreateDirectoryW(folder.c_str(), &attributes)) << last_error_text();
  ::LocalFree(sd);
}

TEST(AdminHome, MakesItsLevelsProtectedAndRefusesOnesItDidNotMake) {
  test_support::ScratchFolder root(L"admin-home");
  const AdminHome home(root.path(), {L"Corvalde", L"Marsolin"});
  auto folder = home.folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root.path() / L"Corvalde" / L"Marsolin");
  auto reports = home.subfolder(L"reports");
  ASSERT_TRUE(reports) << reports.error();
  EXPECT_EQ(*reports, *folder / L"reports");
  EXPECT_TRUE(fs::is_directory(*reports));
  for (const wchar_t* bad : {L"", L"..", L"a\\b", L"a/b", L"c:x"}) EXPECT_FALSE(home.subfolder(bad)) << bad;

  // A level someone made beforehand with rights of their own is not the home.
  make_with(root.path() / L"planted", L"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)");
  auto planted = AdminHome(root.path(), {L"planted", L"Marsolin"}).folder();
  ASSERT_FALSE(planted);
  EXPECT_NE(planted.error().find("管理员和 SYSTEM 以外的账户可以修改"), std::string::npos) << planted.error();
  EXPECT_FALSE(fs::exists(root.path() / L"planted" / L"Marsolin")) << "nothing is made below an untrusted level";
  make_with(root.path() / L"inherits", L"O:BAG:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  auto inherits = AdminHome(root.path(), {L"inherits"}).folder();
  ASSERT_FALSE(inherits);
  EXPECT_NE(inherits.error().find("访问控制列表继承自上级文件夹"), std::string::npos) << inherits.error();
  // A file in its place.
  ::CloseHandle(::CreateFileW((root.path() / L"file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  EXPECT_FALSE(AdminHome(root.path(), {L"file"}).folder());
  EXPECT_FALSE(AdminHome(Result<fs::path>(err("没有 ProgramData")), {L"x"}).folder());
}

}  // namespace
}  // namespace marsolin::platform
