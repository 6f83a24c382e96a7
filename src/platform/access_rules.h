#pragma once
// Who besides the administrators can change a file-system object, decided
// from its owner and access list as the system reports them. No
// <windows.h>: pure rules over SID texts and access masks.
#include <cstdint>
#include <string>
#include <vector>

namespace marsolin::platform {

struct AccessEntry {
  bool allow = true;       // an allow entry; deny entries never make a grant
  std::uint8_t flags = 0;  // the entry's inheritance flags (0x8: inherit only)
  std::uint32_t mask = 0;  // the rights it names
  std::string sid;         // "S-1-5-32-545"
};

struct ObjectSecurity {
  bool readable = false;  // owner and access list could be read
  std::string owner;
  bool has_access_list = true;  // no list at all lets everyone do everything
  std::vector<AccessEntry> entries;
};

// SYSTEM, the Administrators group and TrustedInstaller.
bool is_administrative_sid(const std::string& sid);

// Whether anyone but an administrator may add to the object, delete in it,
// delete or rename it, or rewrite its owner or access list: an owner who is
// no administrator (an owner may always rewrite the list), or an allow entry
// that applies to the object itself and hands such a right to anyone else.
// What cannot be read counts as writable. Creating a sub-folder alone is
// left out: every user may do that at a drive's root, and a new folder can
// take no existing folder's place.
bool non_admin_can_write(const ObjectSecurity& security);

}  // namespace marsolin::platform
