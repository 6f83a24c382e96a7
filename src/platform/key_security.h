#pragma once
// A registry key's owner, group and DACL as SDDL text (revision 1, never the
// SACL), read and put back in one piece, and indirect resource strings.
#include <windows.h>

#include <string>
#include <string_view>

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

// Tells the shell that associations changed (SHCNE_ASSOCCHANGED), so
// Explorer reads its namespace again.
void notify_associations_changed();

// What Windows shows for an indirect string ("@<module>,-<id>"): none when
// the system cannot resolve it or its answer does not fit in 512 units.
std::optional<std::string> load_indirect_string(std::string_view text);

}  // namespace marsolin::platform
