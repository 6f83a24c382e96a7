#pragma once
// A registry key's owner, group and DACL as SDDL text (revision 1, never the
// SACL), read and put back in one piece.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace marsolin::platform {

// "读取注册表 ACL 失败: <code>" or "转换注册表 ACL 失败: <code>" when it cannot.
Result<std::string> read_key_sddl(HKEY key);

// Sets owner, group and DACL from the text in one call (the key needs
// WRITE_OWNER and WRITE_DAC); the failing step's text and code otherwise.
Result<void> apply_key_sddl(HKEY key, std::string_view sddl);

// Adds one access-denied entry for Everyone with `mask` (no inheritance)
// to the key's DACL, owner and group untouched; the failing call's text and
// code otherwise.
Result<void> add_deny_everyone(HKEY key, DWORD mask);

bool is_admin_or_system(PSID sid);
// Whether `owner` is Administrators or SYSTEM and no allowed entry of `dacl`
// gives anyone else a right in `changing`; an entry of a kind not read
// refuses. Inherit-only entries count only when asked: they reach what is
// made inside later.
bool only_admins_may_change(PSID owner, PACL dacl, ACCESS_MASK changing, bool inherit_only_counts);

// Whether a registry key's security lets only Administrators and SYSTEM
// change it (owner one of them, no allowed entry giving anyone else a right
// to change it or what it holds): the digests' key is trusted only so.
bool key_descriptor_is_admin_only(PSECURITY_DESCRIPTOR descriptor);

// Digests of entries an elevated run wrote into a folder the user can
// change, kept where only Administrators and SYSTEM may write: an entry read
// back drives a machine-wide change only when its digest is kept here.

class AdminDigests {
 public:
  virtual ~AdminDigests() = default;
  virtual Result<void> add(const std::string& digest) = 0;
  virtual bool has(const std::string& digest) const = 0;
  virtual void remove(const std::string& digest) = 0;
  // Digests kept under a name of their own (an entry's that is rewritten,
  // by what it belongs to): `set` replaces all the name held, so no digest
  // of an earlier state outlives the next.
  virtual Result<void> set(const std::string& name, const std::vector<std::string>& digests) = 0;
  virtual std::vector<std::string> under(const std::string& name) const = 0;
  virtual void clear(const std::string& name) = 0;
};

// The values of HKLM\<subkey>: the key is made with only Administrators and
// SYSTEM allowed to change it, and read only while its owner and access list
// still say so.
std::unique_ptr<AdminDigests> machine_digests(std::wstring subkey);

// Where the program keeps them: HKLM\SOFTWARE\Corvalde\Digests\<area>.
std::wstring digests_key(std::wstring_view area);

// SHA-256 of the text, as 64 lower-case hex digits.
Result<std::string> sha256_of_text(std::string_view text);
// SHA-256 over the regular files below a folder (links never followed): each
// file's path relative to it and its own digest, in name order.
Result<std::string> sha256_of_tree(const std::filesystem::path& folder);

}  // namespace marsolin::platform
