// Which folders only administrators can change, decided over the owner and
// the list as read: Wine keeps no list of its own (it shows mode bits with
// the user as owner), so the decision is held to a table here.
#include "platform/access_rules.h"

#include <gtest/gtest.h>

namespace marsolin::platform {
namespace {

using Kind = AclEntry::Kind;

constexpr std::uint32_t k_full = 0x1f01ff, k_read_run = 0x1200a9, k_modify = 0x1301bf, k_add = 0x6;
constexpr const char* k_system = "S-1-5-18";
constexpr const char* k_admins = "S-1-5-32-544";
constexpr const char* k_users = "S-1-5-32-545";
constexpr const char* k_trusted_installer = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* k_bob = "S-1-5-21-1-2-3-1001";

AclEntry allow(const char* sid, std::uint32_t mask, bool inherit_only = false) {
  return {Kind::allow, sid, mask, inherit_only};
}
AclEntry deny(const char* sid, std::uint32_t mask) { return {Kind::deny, sid, mask, false}; }

// What a program folder below Program Files inherits.
const std::vector<AclEntry> k_program_files = {
    allow(k_trusted_installer, k_full), allow(k_system, k_full), allow(k_admins, k_full), allow(k_users, k_read_run),
    allow("S-1-3-0", 0x10000000, true),  // CREATOR OWNER, handed down only
    allow("S-1-15-2-1", k_read_run),
};

TEST(WriteAccess, WhoMayChangeAFolderIsDecidedOverOwnerAndEveryEntry) {
  struct Case {
    const char* what;
    AccessFacts facts;
    bool may_write;
  };
  auto with = [](std::vector<AclEntry> extra) {
    auto list = k_program_files;
    list.insert(list.end(), extra.begin(), extra.end());
    return list;
  };
  const Case cases[] = {
      {"a program folder", {k_trusted_installer, true, k_program_files}, false},
      {"owned by Administrators", {k_admins, true, k_program_files}, false},
      {"owned by the user", {k_bob, true, k_program_files}, true},
      {"no list at all", {k_admins, false, {}}, true},
      {"an empty list", {k_admins, true, {}}, false},
      {"users may modify", {k_admins, true, with({allow(k_users, k_modify)})}, true},
      {"users may add files", {k_admins, true, with({allow(k_users, k_add)})}, true},
      {"everyone may change the list", {k_admins, true, with({allow("S-1-1-0", 0x40000)})}, true},
      {"generic write", {k_admins, true, with({allow("S-1-5-11", 0x40000000)})}, true},
      {"the user's own account", {k_admins, true, with({allow(k_bob, k_full)})}, true},
      {"an app package", {k_admins, true, with({allow("S-1-15-2-99", k_modify)})}, true},
      {"handed down only", {k_admins, true, with({allow(k_users, k_modify, true)})}, false},
      {"the machine's Administrator account", {k_admins, true, with({allow("S-1-5-21-1-2-3-500", k_full)})}, false},
      {"a service", {k_admins, true, with({allow("S-1-5-80-1-2-3", k_full)})}, false},
      {"a SID unknown here", {k_admins, true, with({allow("S-1-9-1", k_full)})}, false},
      {"denied before it is granted", {k_admins, true, {deny(k_users, k_modify), allow(k_users, k_modify)}}, false},
      {"denied to one group, granted to another",
       {k_admins, true, {deny("S-1-5-32-546", k_write_rights), allow("S-1-5-11", k_modify)}},
       false},
      {"a generic deny", {k_admins, true, {deny(k_users, 0x40000000), allow(k_users, 0x2)}}, false},
      {"denied only after it is granted", {k_admins, true, {allow(k_users, k_modify), deny(k_users, k_modify)}}, true},
      {"denied less than granted", {k_admins, true, {deny(k_users, 0x2), allow(k_users, 0x6)}}, true},
      {"an entry of another kind", {k_admins, true, with({{Kind::other, k_users, k_full, false}})}, false},
      {"a conditional grant", {k_admins, true, with({{Kind::allow, k_users, k_modify, false, true}})}, false},
      {"a conditional deny before a grant",
       {k_admins, true, {{Kind::deny, k_users, k_modify, false, true}, allow(k_users, k_modify)}},
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(non_admins_may_write(c.facts), c.may_write) << c.what;
}

}  // namespace
}  // namespace marsolin::platform
