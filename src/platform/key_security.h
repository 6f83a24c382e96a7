#pragma once
// A registry key's owner, group and DACL as SDDL text (revision 1, never the
// SACL), read and put back in one piece.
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

}  // namespace marsolin::platform
