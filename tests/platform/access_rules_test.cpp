// The decisions Wine cannot show for real: who besides an administrator may
// change a folder, from its owner and access list, and whether the
// redirection-trust mitigation took.
#include <gtest/gtest.h>

#include "platform/access_rules.h"
#include "platform/object_security.h"
#include "platform/redirection_trust.h"

namespace marsolin::platform {
namespace {

constexpr const char* k_system = "S-1-5-18";
constexpr const char* k_admins = "S-1-5-32-544";
constexpr const char* k_trusted_installer = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* k_users = "S-1-5-32-545";
constexpr const char* k_authenticated = "S-1-5-11";
constexpr const char* k_someone = "S-1-5-21-1-2-3-1001";

AclEntry allow(const char* sid, std::uint32_t mask, bool inherit_only = false, bool conditional = false) {
  return {AclEntry::Kind::allow, sid, mask, inherit_only, conditional};
}
AclEntry deny(const char* sid, std::uint32_t mask, bool conditional = false) {
  return {AclEntry::Kind::deny, sid, mask, false, conditional};
}

AccessFacts owned_by(const char* owner, std::vector<AclEntry> entries) { return {owner, true, std::move(entries)}; }

struct Case {
  const char* what;
  AccessFacts facts;
  bool writable;
};

TEST(NonAdminWrite, DecidedFromOwnerAndAccessList) {
  AccessFacts no_list = owned_by(k_system, {});
  no_list.has_list = false;
  const Case cases[] = {
      {"no access list lets everyone in", no_list, true},
      {"an owner that could not be named", owned_by("", {}), true},
      {"administrators only (Windows)",
       owned_by(k_trusted_installer, {allow(k_system, 0x1F01FF), allow(k_admins, 0x1F01FF), allow(k_users, 0x1200A9)}),
       false},
      {"a user's profile: the user owns it",
       owned_by(k_someone, {allow(k_system, 0x1F01FF), allow(k_someone, 0x1F01FF)}), true},
      {"owned by SYSTEM but the user has full control", owned_by(k_system, {allow(k_someone, 0x1F01FF)}), true},
      {"users may add files", owned_by(k_system, {allow(k_users, 0x2)}), true},
      {"users may delete children", owned_by(k_system, {allow(k_users, 0x40)}), true},
      {"users may delete it", owned_by(k_system, {allow(k_users, 0x10000)}), true},
      {"users may rewrite its access list", owned_by(k_system, {allow(k_users, 0x40000)}), true},
      {"users may take ownership", owned_by(k_system, {allow(k_users, 0x80000)}), true},
      {"generic write", owned_by(k_system, {allow(k_users, 0x40000000)}), true},
      {"generic all", owned_by(k_system, {allow(k_authenticated, 0x10000000)}), true},
      {"a drive root: every user may create folders only",
       owned_by(k_trusted_installer, {allow(k_authenticated, 0x4), allow(k_admins, 0x1F01FF)}), false},
      {"inherit-only grants apply to children, not to it", owned_by(k_system, {allow(k_authenticated, 0x1301BF, true)}),
       false},
      {"a deny entry grants nothing", owned_by(k_system, {deny(k_someone, 0x1F01FF)}), false},
      {"reading and listing only", owned_by(k_admins, {allow(k_users, 0x1200A9), allow("S-1-1-0", 0x1200A9)}), false},
      {"OWNER RIGHTS with an administrative owner", owned_by(k_admins, {allow("S-1-3-4", 0x1F01FF)}), false},
      {"an object grant of unknown trustee", owned_by(k_system, {allow("", 0x2, false, true)}), true},
      {"a conditional grant", owned_by(k_system, {allow(k_users, 0x2, false, true)}), true},
      {"an entry of another kind", owned_by(k_system, {{AclEntry::Kind::other, k_users, 0x1F01FF}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(non_admin_can_write(c.facts), c.writable) << c.what;
}

// Where the list is unclear, the boot-time question leans writable (nothing
// is queued) and the move's leans shut (the list goes along): one reading,
// two answers.
TEST(NonAdminWrite, TheTwoQuestionsLeanApartWhereTheListIsUnclear) {
  struct Lean {
    const char* what;
    AccessFacts facts;
    bool can_write, may_write;
  };
  const Lean cases[] = {
      {"a grant to a SID unknown here", owned_by(k_admins, {allow("S-1-9-1", 0x1F01FF)}), true, false},
      {"an owner unknown here", owned_by("S-1-9-1", {}), true, false},
      {"a conditional grant to users", owned_by(k_admins, {allow(k_users, 0x1301BF, false, true)}), true, false},
      {"an object grant of unknown trustee", owned_by(k_admins, {allow("", 0x1301BF, false, true)}), true, false},
      {"denied before it is granted", owned_by(k_admins, {deny(k_users, 0x1301BF), allow(k_users, 0x1301BF)}), true,
       false},
      {"a conditional deny before a grant",
       owned_by(k_admins, {deny(k_users, 0x1301BF, true), allow(k_users, 0x1301BF)}), true, false},
      {"a plain grant to users", owned_by(k_admins, {allow(k_users, 0x1301BF)}), true, true},
      {"administrators only", owned_by(k_admins, {allow(k_system, 0x1F01FF), allow(k_admins, 0x1F01FF)}), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(non_admin_can_write(c.facts), c.can_write) << c.what;
    EXPECT_EQ(non_admins_may_write(c.facts), c.may_write) << c.what;
  }
}

TEST(NonAdminWrite, WineReadsTheProfileAsTheUsersOwn) {
  // Wine derives owner and list from the host's modes: the user's SID owns
  // the prefix's folders, so the real reading says writable.
  auto facts = read_access_facts(std::filesystem::path(L"C:\\users"));
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_FALSE(facts->owner.empty());
  EXPECT_TRUE(writable_by_non_admin(L"C:\\users"));
  EXPECT_FALSE(read_access_facts(L"C:\\no such folder here"));
  EXPECT_TRUE(writable_by_non_admin(L"C:\\no such folder here")) << "unreadable counts as writable";
}

// A folder kept from other users (a profile's own folders: the owner,
// SYSTEM and Administrators only) must take its list along when it moves;
// one all users read may arrive under the target's inherited list.
TEST(AllUsersRead, OnlyAPlainGrantToAllUsersOpensAFolder) {
  struct Case {
    const char* what;
    AccessFacts facts;
    bool open;
  };
  const Case cases[] = {
      {"no list at all", AccessFacts{k_someone, false, {}}, true},
      {"a profile's folder: owner, SYSTEM, Administrators",
       owned_by(k_someone, {allow(k_someone, 0x1F01FF), allow(k_system, 0x1F01FF), allow(k_admins, 0x1F01FF)}), false},
      {"users may read and run", owned_by(k_admins, {allow(k_users, 0x1200A9)}), true},
      {"authenticated users by a generic right", owned_by(k_admins, {allow(k_authenticated, 0x80000000)}), true},
      {"everyone, full control", owned_by(k_someone, {allow("S-1-1-0", 0x10000000)}), true},
      {"one other account may read", owned_by(k_someone, {allow("S-1-5-21-1-2-3-1002", 0x1200A9)}), false},
      {"users may only read attributes", owned_by(k_someone, {allow(k_users, 0x80)}), false},
      {"users' grant handed down only", owned_by(k_someone, {allow(k_users, 0x1200A9, true)}), false},
      {"users' grant under a condition", owned_by(k_someone, {allow(k_users, 0x1200A9, false, true)}), false},
      {"a deny to one account before the grant",
       owned_by(k_someone, {deny("S-1-5-21-1-2-3-1002", 0x1), allow(k_users, 0x1200A9)}), false},
      {"a deny to SYSTEM weighs nothing", owned_by(k_someone, {deny(k_system, 0x1), allow(k_users, 0x1200A9)}), true},
      {"a grant to an unknown SID", owned_by(k_someone, {allow("S-1-9-1", 0x1200A9)}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(all_users_may_read(c.facts), c.open) << c.what;
}

TEST(RedirectionTrust, EnforcedOnlyWhenTheSystemReadsItBack) {
  EXPECT_TRUE(judge_redirection_trust(true, 0, true, 0x1).enforced);
  EXPECT_FALSE(judge_redirection_trust(false, 87, false, 0).enforced) << "an older Windows refuses the policy";
  EXPECT_FALSE(judge_redirection_trust(true, 0, true, 0).enforced) << "accepted but not known (Wine)";
  EXPECT_FALSE(judge_redirection_trust(true, 0, false, 0x1).enforced) << "the read-back failed";
  EXPECT_FALSE(judge_redirection_trust(true, 0, true, 0x2).enforced) << "audit only";
  EXPECT_FALSE(judge_redirection_trust(true, 0, true, 0).why_not.empty());
}

}  // namespace
}  // namespace marsolin::platform
