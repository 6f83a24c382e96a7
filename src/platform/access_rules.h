#pragma once
// Who besides the administrators can change a file or folder, decided over
// its owner and access list as read (inherited entries included). No
// <windows.h>: pure rules over SID texts and access masks, tested by tables.
//
// Two questions lean opposite ways when the list is unclear, each to its
// own safe side:
// - `non_admin_can_write` (may a held file be queued for SYSTEM to delete
//   at the next start by path?) leans writable: a queued path a user could
//   redirect deletes what the user chose, so in doubt nothing is queued.
// - `non_admins_may_write` (must a moved folder keep its list as its own?)
//   leans shut: keeping a list that needed no keeping costs nothing, while
//   a folder that arrives open is one the user could now change.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::platform {

struct AclEntry {
  enum class Kind { allow, deny, other };  // other: audits, labels, kinds unknown here
  Kind kind = Kind::other;
  std::string sid;  // text form; empty when the entry does not say whose it is plainly
  std::uint32_t mask = 0;
  bool inherit_only = false;  // handed down only, not in force on the entry itself
  // A callback or object entry: in force only under a condition, or only
  // for some parts of the object.
  bool conditional = false;
};

struct AccessFacts {
  std::string owner;              // SID text
  bool has_list = true;           // no list at all lets everyone do everything
  std::vector<AclEntry> entries;  // in the list's order
};

// ---- at the next start: leans writable ---------------------------------

// SYSTEM, the Administrators group and TrustedInstaller.
bool is_administrative_sid(std::string_view sid);

// Whether anyone but an administrator may add to the object, delete in it,
// delete or rename it, or rewrite its owner or access list: an owner who is
// no administrator (an owner may always rewrite the list), or an allow entry
// in force, conditional or of an unknown trustee included, that hands such a
// right to anyone else. Deny entries are not weighed. Creating a sub-folder
// alone is left out: every user may do that at a drive's root, and a new
// folder can take no existing folder's place.
bool non_admin_can_write(const AccessFacts& facts);

// ---- moves: leans shut -------------------------------------------------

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
// there is no list, or a plain entry in force grants such a SID a write
// right not denied before it. A deny to any such SID, conditional ones too,
// counts against all of them, and a conditional grant grants nothing: in
// doubt a folder counts as one only administrators change.
bool non_admins_may_write(const AccessFacts& facts);

// Reading a file's data or listing a folder, plainly or as a generic right.
inline constexpr std::uint32_t k_read_rights = 0x1 | 0x10000000 | 0x80000000;

// True when there is no list, or a plain entry in force grants all users
// (Everyone, Authenticated Users, Users, Interactive) the right to read, not
// denied before it to anyone a user may be. A grant to a few accounts only,
// a conditional one, or a deny leaves the folder kept from other users: a
// move must then take its list along.
bool all_users_may_read(const AccessFacts& facts);

}  // namespace marsolin::platform
