// The admin-only home: when a folder's security makes it the program's own,
// and the folders it makes and then trusts. Wine enforces no ACL, so what a
// non-administrator could do is shown by the descriptors it would leave.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/admin_home.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/fixture.h"

namespace marsolin::platform {
namespace {

namespace fs = std::filesystem;

using Decision = std::optional<std::string> (*)(PSECURITY_DESCRIPTOR);

std::optional<std::string> verdict(const wchar_t* sddl, Decision decide = admin_only_folder_refusal) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) << sddl;
  auto refusal = decide(sd);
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

// Wine keeps no list a test could read back: what a sealed folder is given,
// and what counts as sealed, are decided over descriptors.
TEST(AdminHomeDecision, ASealedFolderLetsNoOneButAdministratorsAndSystemInAtAll) {
  const std::wstring admins = L"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  struct Case {
    std::wstring sddl;
    const char* refusal;  // none: sealed
  } cases[] = {
      // What the program gives a sealed folder, and a folder it closes.
      {k_sealed_folder_sddl, nullptr},
      {L"O:SYG:SYD:P" + admins + L"(D;OICI;FA;;;WD)", nullptr},
      // The home's own list: Users may read and list, so it is closed anew.
      {L"O:BAG:SYD:P" + admins + L"(A;OICI;0x1200a9;;;BU)", "管理员和 SYSTEM 以外的账户可以访问"},
      {L"O:BAG:SYD:P" + admins + L"(A;;0x1;;;WD)", "管理员和 SYSTEM 以外的账户可以访问"},       // list only
      {L"O:BAG:SYD:P" + admins + L"(A;;0x80;;;AU)", "管理员和 SYSTEM 以外的账户可以访问"},      // attributes only
      {L"O:BAG:SYD:P" + admins + L"(A;OICIIO;GR;;;BU)", "管理员和 SYSTEM 以外的账户可以访问"},  // what is made inside
      {L"O:BAG:SYD:P" + admins + L"(A;;FR;;;S-1-5-21-1-2-3-1001)", "管理员和 SYSTEM 以外的账户可以访问"},
      // Not admin-only in the first place.
      {L"O:BUG:SYD:P" + admins, "所有者不是 Administrators 或 SYSTEM"},
      {L"O:BAG:SYD:" + admins, "访问控制列表继承自上级文件夹"},
      {L"O:BAG:SYD:P" + admins + L"(A;OICI;FA;;;BU)", "管理员和 SYSTEM 以外的账户可以修改"},
  };
  for (const auto& c : cases) {
    auto refusal = verdict(c.sddl.c_str(), sealed_folder_refusal);
    const std::string shown(c.sddl.begin(), c.sddl.end());
    EXPECT_EQ(refusal.value_or("(sealed)"), c.refusal ? c.refusal : "(sealed)") << shown;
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

// Under Wine a folder's owner always reads as the token's own user, so the
// real home refuses every folder there: this shows what Wine can (levels
// made, nothing made below a refused one, no file or link in a level's
// place); the owner and DACL verdicts are the decision test's above.
TEST(AdminHome, MakesItsLevelsAndTrustsNothingBelowALevelItRefuses) {
  testing::FixtureDir root("admin-home");
  const ProtectedAdminHome home(root.path(), {L"Corvalde", L"Marsolin"});
  auto folder = home.folder();
  EXPECT_TRUE(fs::is_directory(root.path() / L"Corvalde"));
  if (folder) {
    EXPECT_EQ(*folder, root.path() / L"Corvalde" / L"Marsolin");
  } else {
    EXPECT_FALSE(fs::exists(root.path() / L"Corvalde" / L"Marsolin")) << "nothing is made below a refused level";
  }
  for (const wchar_t* bad : {L"", L"..", L"a\\b", L"a/b", L"c:x"}) {
    for (auto sub : {home.subfolder(bad), home.sealed_subfolder(bad)}) {
      ASSERT_FALSE(sub) << bad;
      EXPECT_NE(sub.error().find("名称无效"), std::string::npos) << sub.error();
    }
  }

  // A level someone made beforehand with rights of their own is not the home.
  make_with(root.path() / L"planted", L"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)");
  EXPECT_FALSE(ProtectedAdminHome(root.path(), {L"planted", L"Marsolin"}).folder());
  EXPECT_FALSE(fs::exists(root.path() / L"planted" / L"Marsolin")) << "nothing is made below an untrusted level";
  // A file, or a link to a folder, in a level's place.
  ::CloseHandle(::CreateFileW((root.path() / L"file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  auto file = ProtectedAdminHome(root.path(), {L"file"}).folder();
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("不是普通文件夹"), std::string::npos) << file.error();
  fs::create_directory(root.path() / L"elsewhere");
  testing::make_dir_link(root.path() / L"elsewhere", root.path() / L"link");
  auto link = ProtectedAdminHome(root.path(), {L"link"}).folder();
  ASSERT_FALSE(link);
  EXPECT_NE(link.error().find("不是普通文件夹"), std::string::npos) << link.error();
  EXPECT_FALSE(ProtectedAdminHome(Result<fs::path>(err("没有 ProgramData")), {L"x"}).folder());
}

TEST(AdminHomeDecision, OnlyASquattedLevelIsMovedAsideAndOnlyOnceAStart) {
  struct Case {
    const char* what;
    LevelFacts facts;
    LevelStep step;
  } cases[] = {
      {"trusted, there before", {false, true, true, true, false}, LevelStep::use},
      {"trusted, made now", {true, true, true, true, false}, LevelStep::use},
      {"someone else's owner or DACL", {false, true, true, false, false}, LevelStep::move_aside},
      {"a link or file in its place", {false, false, false, false, false}, LevelStep::move_aside},
      // The system keeps no owner the program sets (Wine): a new one would be no better.
      {"made now and still untrusted", {true, true, true, false, false}, LevelStep::refuse},
      {"security unreadable", {false, true, false, false, false}, LevelStep::refuse},
      {"squatted, but a level was moved aside this start", {false, true, true, false, true}, LevelStep::refuse},
      {"link, but a level was moved aside this start", {false, false, false, false, true}, LevelStep::refuse},
      // Someone keeps it open, so the rename was refused.
      {"squatted folder held open", {false, true, true, false, true, true}, LevelStep::take_over},
      {"link or file held open", {false, false, false, false, true, true}, LevelStep::refuse},
      {"held open, security unreadable", {false, true, false, false, true, true}, LevelStep::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(untrusted_level_step(c.facts), c.step) << c.what;
}

std::vector<std::wstring> names_beside(const fs::path& folder, std::wstring_view prefix) {
  std::vector<std::wstring> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().native().starts_with(prefix)) out.push_back(e.path().filename().native());
  }
  return out;
}

// Wine keeps no owner, so the owner and DACL verdict is stood in for: a
// folder holding the squatter's file is not trusted, any other is. (A link
// in a level's place is moved aside by the same step, in the decision table;
// Wine renames a host symlink to a folder unlike Windows renames a link.)
std::optional<std::string> squatted(const fs::path& folder, PSECURITY_DESCRIPTOR) {
  if (fs::exists(folder / L"squatter.txt")) return std::string("所有者不是 Administrators 或 SYSTEM");
  return std::nullopt;
}

TEST(AdminHome, ASquattedVendorFolderIsMovedAsideAndTheHomeMadeAnew) {
  testing::FixtureDir root("admin-home");
  fs::create_directories(root.path() / L"Corvalde" / L"Marsolin");
  { std::ofstream(root.path() / L"Corvalde" / L"squatter.txt") << "mine"; }
  const ProtectedAdminHome home(root.path(), {L"Corvalde", L"Marsolin"}, squatted);
  auto folder = home.folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root.path() / L"Corvalde" / L"Marsolin");
  EXPECT_FALSE(fs::exists(root.path() / L"Corvalde" / L"squatter.txt"));
  auto aside = names_beside(root.path(), L"Corvalde.untrusted-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(fs::exists(root.path() / aside[0] / L"squatter.txt")) << "moved, nothing of it removed";
  EXPECT_TRUE(names_beside(root.path(), L"Corvalde.new-").empty());
  ASSERT_TRUE(home.folder());
  EXPECT_EQ(names_beside(root.path(), L"Corvalde.untrusted-").size(), 1u);
}

// A squatter keeps its folder open without letting it be renamed: the level
// is taken over where it stands, through the handle that checked it, and
// what it holds stays. Wine keeps neither the owner nor the protected list
// the program sets, so the verdict stands in: the squatted level is refused
// when first read, as someone else's, and trusted once judged again.
TEST(AdminHome, ASquattedLevelHeldOpenIsTakenOverWhereItStandsWithNothingBeside) {
  testing::FixtureDir root("admin-home");
  fs::create_directories(root.path() / L"Corvalde");
  { std::ofstream(root.path() / L"Corvalde" / L"squatter.txt") << "mine"; }
  HANDLE held =
      ::CreateFileW((root.path() / L"Corvalde").c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << last_error_text();
  const fs::path squatted_level = root.path() / L"Corvalde";
  int reads = 0;
  auto until_taken = [&](const fs::path& at, PSECURITY_DESCRIPTOR) -> std::optional<std::string> {
    if (at == squatted_level && reads++ == 0) return std::string("所有者不是 Administrators 或 SYSTEM");
    return std::nullopt;
  };
  const ProtectedAdminHome home(root.path(), {L"Corvalde", L"Marsolin"}, until_taken);
  auto folder = home.folder();
  ::CloseHandle(held);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root.path() / L"Corvalde" / L"Marsolin");
  EXPECT_TRUE(fs::exists(root.path() / L"Corvalde" / L"squatter.txt")) << "nothing of it removed";
  EXPECT_TRUE(names_beside(root.path(), L"Corvalde.").empty()) << "nothing moved aside or left beside";
  ASSERT_TRUE(home.folder()) << "trusted from then on";
}

// What is taken over is only a real folder at the level's place, checked
// through the handle the take-over acts on: a file held there is refused
// and left as it was.
TEST(AdminHome, AFileHeldInALevelsPlaceIsNeverTakenOver) {
  testing::FixtureDir root("admin-home");
  { std::ofstream(root.path() / L"Corvalde") << "mine"; }
  HANDLE held = ::CreateFileW((root.path() / L"Corvalde").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << last_error_text();
  auto trusting = [](const fs::path&, PSECURITY_DESCRIPTOR) -> std::optional<std::string> { return std::nullopt; };
  auto folder = ProtectedAdminHome(root.path(), {L"Corvalde", L"Marsolin"}, trusting).folder();
  ::CloseHandle(held);
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("不是普通文件夹"), std::string::npos) << folder.error();
  EXPECT_TRUE(fs::is_regular_file(root.path() / L"Corvalde"));
  EXPECT_EQ(testing::read_text(root.path() / L"Corvalde"), "mine");
  EXPECT_TRUE(names_beside(root.path(), L"Corvalde.").empty()) << "nothing moved aside or left beside";
}

TEST(AdminHome, AHomeThatCannotBeMadeTrustedIsRefusedWithoutPilingUpFolders) {
  testing::FixtureDir root("admin-home");
  fs::create_directories(root.path() / L"Corvalde");
  { std::ofstream(root.path() / L"Corvalde" / L"squatter.txt") << "mine"; }
  // As under Wine: nothing is trusted, not even a folder the program makes.
  auto never = [](const fs::path&, PSECURITY_DESCRIPTOR) -> std::optional<std::string> {
    return "所有者不是 Administrators 或 SYSTEM";
  };
  // Every call says the same, the first of a start (which tried a new
  // folder) as the later ones.
  std::set<std::string> said;
  for (int start = 0; start < 3; ++start) {
    const ProtectedAdminHome home(root.path(), {L"Corvalde", L"Marsolin"}, never);
    for (int call = 0; call < 2; ++call) {
      auto folder = home.folder();
      ASSERT_FALSE(folder);
      said.insert(folder.error());
    }
  }
  EXPECT_EQ(said, (std::set<std::string>{"管理员目录 " + platform::to_utf8((root.path() / L"Corvalde").native()) +
                                         " 不可信: 所有者不是 Administrators 或 SYSTEM"}));
  EXPECT_TRUE(fs::exists(root.path() / L"Corvalde" / L"squatter.txt"));
  EXPECT_FALSE(fs::exists(root.path() / L"Corvalde" / L"Marsolin"));
  EXPECT_TRUE(names_beside(root.path(), L"Corvalde.").empty()) << "nothing moved aside or left beside";
}

}  // namespace
}  // namespace marsolin::platform
