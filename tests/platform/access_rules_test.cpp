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

AccessEntry allow(const char* sid, std::uint32_t mask, std::uint8_t flags = 0) { return {true, flags, mask, sid}; }

ObjectSecurity owned_by(const char* owner, std::vector<AccessEntry> entries) {
  ObjectSecurity s;
  s.readable = true;
  s.owner = owner;
  s.entries = std::move(entries);
  return s;
}

struct Case {
  const char* what;
  ObjectSecurity security;
  bool writable;
};

TEST(NonAdminWrite, DecidedFromOwnerAndAccessList) {
  ObjectSecurity unreadable;
  ObjectSecurity no_list = owned_by(k_system, {});
  no_list.has_access_list = false;
  const Case cases[] = {
      {"unreadable counts as writable", unreadable, true},
      {"no access list lets everyone in", no_list, true},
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
      {"inherit-only grants apply to children, not to it",
       owned_by(k_system, {allow(k_authenticated, 0x1301BF, 0x8 | 0x3)}), false},
      {"a deny entry grants nothing", owned_by(k_system, {{false, 0, 0x1F01FF, k_someone}}), false},
      {"reading and listing only", owned_by(k_admins, {allow(k_users, 0x1200A9), allow("S-1-1-0", 0x1200A9)}), false},
      {"OWNER RIGHTS with an administrative owner", owned_by(k_admins, {allow("S-1-3-4", 0x1F01FF)}), false},
      {"an object grant of unknown trustee", owned_by(k_system, {allow("?", 0x2)}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(non_admin_can_write(c.security), c.writable) << c.what;
}

TEST(NonAdminWrite, WineReadsTheProfileAsTheUsersOwn) {
  // Wine derives owner and list from the host's modes: the user's SID owns
  // the prefix's folders, so the real reading says writable.
  auto s = read_object_security(std::filesystem::path(L"C:\\users"));
  EXPECT_TRUE(s.readable);
  EXPECT_TRUE(writable_by_non_admin(L"C:\\users"));
  EXPECT_TRUE(writable_by_non_admin(L"C:\\no such folder here"));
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
