#include "platform/object_security.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/handle.h"
#include "platform/long_path.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!sid || !::ConvertSidToStringSidW(sid, &text)) return "?";
  unique_local owned(text);
  return to_utf8(text);
}

}  // namespace

ObjectSecurity read_object_security(const std::filesystem::path& path) {
  ObjectSecurity out;
  unique_handle h(::CreateFileW(long_path_of(path).c_str(), READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return out;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return out;
  }
  unique_local keep(sd);
  out.owner = sid_text(owner);
  out.has_access_list = dacl != nullptr;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw)) return out;  // unreadable: stays unreadable
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    AccessEntry e;
    e.flags = header->AceFlags;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        e.mask = ace->Mask;
        e.sid = sid_text(const_cast<DWORD*>(&ace->SidStart));
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        // Whose grant it is sits behind optional GUIDs: counted as anyone's.
        e.mask = static_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(raw)->Mask;
        e.sid = "?";
        break;
      default:
        e.allow = false;  // denies, audits and labels grant nothing
        break;
    }
    out.entries.push_back(std::move(e));
  }
  out.readable = true;
  return out;
}

bool writable_by_non_admin(const std::filesystem::path& path) {
  return non_admin_can_write(read_object_security(path));
}

}  // namespace marsolin::platform
