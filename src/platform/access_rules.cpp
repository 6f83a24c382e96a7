#include "platform/access_rules.h"

#include <algorithm>
#include <array>

namespace marsolin::platform {
namespace {

constexpr std::uint32_t k_add_file = 0x2;  // FILE_WRITE_DATA on a file
constexpr std::uint32_t k_delete_child = 0x40;
constexpr std::uint32_t k_delete = 0x10000;
constexpr std::uint32_t k_write_dac = 0x40000;
constexpr std::uint32_t k_write_owner = 0x80000;
constexpr std::uint32_t k_maximum_allowed = 0x2000000;
constexpr std::uint32_t k_generic_all = 0x10000000;
constexpr std::uint32_t k_generic_write = 0x40000000;
// What lets someone put another entry where a queued path leads.
constexpr std::uint32_t k_redirecting_rights = k_add_file | k_delete_child | k_delete | k_write_dac | k_write_owner |
                                               k_maximum_allowed | k_generic_all | k_generic_write;

constexpr std::string_view k_owner_rights = "S-1-3-4";

constexpr std::array<std::string_view, 16> k_user_sids = {
    "S-1-1-0",       // Everyone
    "S-1-2-0",       // LOCAL
    "S-1-2-1",       // console logon
    "S-1-5-1",       // dial-up
    "S-1-5-2",       // network
    "S-1-5-4",       // interactive
    "S-1-5-7",       // anonymous
    "S-1-5-11",      // Authenticated Users
    "S-1-5-13",      // terminal server user
    "S-1-5-14",      // remote interactive logon
    "S-1-5-15",      // this organisation
    "S-1-5-113",     // local account
    "S-1-5-32-545",  // Users
    "S-1-5-32-546",  // Guests
    "S-1-5-32-547",  // Power Users
    "S-1-5-32-555",  // Remote Desktop Users
};

// Accounts and groups of the machine or a domain whose members administer it.
constexpr std::array<std::string_view, 4> k_admin_rids = {"500", "512", "518", "519"};

}  // namespace

bool is_administrative_sid(std::string_view sid) {
  return sid == "S-1-5-18" || sid == "S-1-5-32-544" ||
         sid == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}

bool non_admin_can_write(const AccessFacts& facts) {
  if (!facts.has_list || !is_administrative_sid(facts.owner)) return true;
  for (const auto& e : facts.entries) {
    if (e.kind != AclEntry::Kind::allow || e.inherit_only || !(e.mask & k_redirecting_rights)) continue;
    // OWNER RIGHTS stands for the owner, an administrator here.
    if (e.sid == k_owner_rights) continue;
    if (!is_administrative_sid(e.sid)) return true;
  }
  return false;
}

bool is_user_holdable_sid(std::string_view sid) {
  if (std::find(k_user_sids.begin(), k_user_sids.end(), sid) != k_user_sids.end()) return true;
  if (sid.starts_with("S-1-15-2-") || sid.starts_with("S-1-5-64-")) return true;  // app packages, logon kinds
  if (!sid.starts_with("S-1-5-21-")) return false;
  std::string_view rid = sid.substr(sid.find_last_of('-') + 1);
  return std::find(k_admin_rids.begin(), k_admin_rids.end(), rid) == k_admin_rids.end();
}

bool non_admins_may_write(const AccessFacts& facts) {
  if (!facts.has_list || is_user_holdable_sid(facts.owner)) return true;
  std::uint32_t denied = 0;
  for (const auto& e : facts.entries) {
    if (e.inherit_only || !is_user_holdable_sid(e.sid)) continue;
    if (e.kind == AclEntry::Kind::deny) {
      denied |= e.mask & k_write_rights;
      if (e.mask & (k_generic_all | k_generic_write)) denied = k_write_rights;  // generic: every write right
    }
    if (e.kind == AclEntry::Kind::allow && !e.conditional && (e.mask & k_write_rights & ~denied) != 0) return true;
  }
  return false;
}

bool all_users_may_read(const AccessFacts& facts) {
  if (!facts.has_list) return true;
  constexpr std::array<std::string_view, 4> k_all_users = {"S-1-1-0", "S-1-5-11", "S-1-5-32-545", "S-1-5-4"};
  std::uint32_t denied = 0;
  for (const auto& e : facts.entries) {
    if (e.inherit_only || !is_user_holdable_sid(e.sid)) continue;
    if (e.kind == AclEntry::Kind::deny && (e.mask & k_read_rights)) denied = k_read_rights;
    if (e.kind == AclEntry::Kind::allow && !e.conditional && (e.mask & k_read_rights & ~denied) != 0 &&
        std::find(k_all_users.begin(), k_all_users.end(), e.sid) != k_all_users.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace marsolin::platform
