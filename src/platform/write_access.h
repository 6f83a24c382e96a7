#pragma once
// Whether someone other than an administrator may change a file or folder,
// decided over its owner and access list as read (inherited entries
// included). A folder only administrators can change must stay so wherever
// a move takes it. No Windows call here, so the decision is tested by tables.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::platform {

struct AclEntry {
  enum class Kind { allow, deny, other };
  Kind kind = Kind::other;
  std::string sid;  // text form
  std::uint32_t mask = 0;
  bool inherit_only = false;  // handed down only, not in force on the entry itself
};

struct AccessFacts {
  std::string owner;              // SID text
  bool has_list = true;           // no list at all lets everyone do everything
  std::vector<AclEntry> entries;  // in the list's order
};

// Any right that changes an entry: its data, its names, its attributes, its
// list or its owner, and deleting it or what it holds.
inline constexpr std::uint32_t k_write_rights =
    0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000;

// A SID an ordinary signed-in user holds or may hold: everyone, the users'
// groups, the logon kinds, a local or domain account other than the
// administrators', an app package. Any other (SYSTEM, Administrators,
// services, TrustedInstaller, a SID unknown here) counts as an
// administrator's, so an unknown one makes a folder count as shut.
bool is_user_holdable_sid(std::string_view sid);

// True when the owner is such a SID (an owner may always rewrite the list),
// there is no list, or an entry in force grants such a SID a write right not
// denied before it. A deny to any such SID counts against all of them: in
// doubt a folder counts as one only administrators change.
bool non_admins_may_write(const AccessFacts& facts);

}  // namespace marsolin::platform
