#include "platform/key_security.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <optional>
#include <string>

#include "core/strfmt.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

constexpr SECURITY_INFORMATION k_parts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

}  // namespace

Result<std::string> read_key_sddl(HKEY key) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(key, SE_REGISTRY_KEY, k_parts, nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return err(strfmt("读取注册表 ACL 失败: {}", code));
  LPWSTR text = nullptr;
  BOOL converted =
      ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, k_parts, &text, nullptr);
  DWORD failure = converted ? 0 : ::GetLastError();
  ::LocalFree(descriptor);
  if (!converted) return err(strfmt("转换注册表 ACL 失败: {}", failure));
  std::string out = to_utf8(text);
  ::LocalFree(text);
  return out;
}

Result<void> apply_key_sddl(HKEY key, std::string_view sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring wide = to_wide(sddl);
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return err(strfmt("解析备份 ACL 失败: {}", ::GetLastError()));
  }
  auto done = [&](Result<void> outcome) {
    ::LocalFree(descriptor);
    return outcome;
  };
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return done(err(strfmt("读取备份 ACL 失败: {}", ::GetLastError())));
  }
  PSID owner = nullptr, group = nullptr;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorGroup(descriptor, &group, &defaulted)) {
    return done(err(strfmt("读取备份所有者失败: {}", ::GetLastError())));
  }
  DWORD code = ::SetSecurityInfo(key, SE_REGISTRY_KEY, k_parts, owner, group, present ? dacl : nullptr, nullptr);
  if (code != ERROR_SUCCESS) return done(err(strfmt("恢复注册表 ACL 失败: {}", code)));
  return done(ok());
}

Result<void> add_deny_everyone(HKEY key, DWORD mask) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(key, SE_REGISTRY_KEY, k_parts, nullptr, nullptr, &dacl, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return err(strfmt("读取注册表 ACL 失败: {}", code));
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    DWORD failure = ::GetLastError();
    ::LocalFree(descriptor);
    return err(strfmt("创建 Everyone SID 失败: {}", failure));
  }
  EXPLICIT_ACCESSW deny{};
  deny.grfAccessPermissions = mask;
  deny.grfAccessMode = DENY_ACCESS;
  deny.grfInheritance = NO_INHERITANCE;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL merged = nullptr;
  Result<void> outcome = ok();
  code = ::SetEntriesInAclW(1, &deny, dacl, &merged);
  if (code != ERROR_SUCCESS) {
    outcome = err(strfmt("构造锁定 ACL 失败: {}", code));
  } else {
    code = ::SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, merged, nullptr);
    if (code != ERROR_SUCCESS) outcome = err(strfmt("应用锁定 ACL 失败: {}", code));
  }
  if (merged) ::LocalFree(merged);
  ::FreeSid(everyone);
  ::LocalFree(descriptor);
  return outcome;
}

}  // namespace marsolin::platform
