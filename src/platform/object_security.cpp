#include "platform/object_security.h"

#include <windows.h>
#include <aclapi.h>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/long_path.h"
#include "platform/user_sid.h"

namespace marsolin::platform {
namespace {

AclEntry entry_of(const void* raw) {
  const auto* header = static_cast<const ACE_HEADER*>(raw);
  AclEntry e;
  e.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE: {
      // All four lay out the mask and the SID alike.
      const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
      e.kind = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE
                   ? AclEntry::Kind::allow
                   : AclEntry::Kind::deny;
      e.mask = ace->Mask;
      e.sid = sid_text(const_cast<DWORD*>(&ace->SidStart)).value_or("");
      e.conditional =
          header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE;
      break;
    }
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
      // Whose entry it is sits behind optional GUIDs: left unnamed.
      e.kind = header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                       header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE
                   ? AclEntry::Kind::allow
                   : AclEntry::Kind::deny;
      e.mask = static_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(raw)->Mask;
      e.conditional = true;
      break;
    default: break;
  }
  return e;
}

}  // namespace

Result<AccessFacts> read_access_facts(const std::filesystem::path& path) {
  unique_handle h(::CreateFileW(long_path_of(path).c_str(), READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return err(last_error_text());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  unique_local descriptor;
  DWORD code = ::GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 &owner, nullptr, &dacl, nullptr, descriptor.put());
  if (code != ERROR_SUCCESS) return err(os_error_text(code));
  AccessFacts out;
  out.owner = sid_text(owner).value_or("");
  out.has_list = dacl != nullptr;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw)) return err(last_error_text());
    out.entries.push_back(entry_of(raw));
  }
  return out;
}

bool writable_by_non_admin(const std::filesystem::path& path) {
  auto facts = read_access_facts(path);
  return !facts || non_admin_can_write(*facts);
}

}  // namespace marsolin::platform
