#include "platform/descriptor_writers.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>

#include "core/strfmt.h"
#include "platform/text.h"
#include "platform/user_sid.h"

namespace marsolin::platform {
namespace {

// Rights that change a key, its values, its sub-keys or who may do so.
constexpr ACCESS_MASK k_write_rights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                       WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

bool is_deny(BYTE type) {
  return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
         type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// The SID of an allowing entry; the object forms carry up to two GUIDs before it.
PSID ace_sid(ACE_HEADER* header) {
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: return &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(header);
      auto* at = reinterpret_cast<BYTE*>(&ace->ObjectType);
      if (ace->Flags & ACE_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
      if (ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
      return at;
    }
    default: return nullptr;
  }
}

}  // namespace

Result<std::vector<std::string>> sddl_writers(std::string_view sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring wide = to_wide(sddl);
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return err(strfmt("解析备份 ACL 失败: {}", ::GetLastError()));
  }
  std::vector<std::string> writers;
  auto add = [&](std::string sid) {
    if (std::find(writers.begin(), writers.end(), sid) == writers.end()) writers.push_back(std::move(sid));
  };
  auto done = [&](Result<std::vector<std::string>> out) {
    ::LocalFree(descriptor);
    return out;
  };
  BOOL defaulted = FALSE, present = FALSE;
  PSID owner = nullptr;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) {
    return done(err(strfmt("读取备份所有者失败: {}", ::GetLastError())));
  }
  if (auto text = sid_text(owner)) add(*text);
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return done(err(strfmt("读取备份 ACL 失败: {}", ::GetLastError())));
  }
  if (!present || !dacl) {
    add(k_sid_everyone);
    return done(std::move(writers));
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw)) return done(err(strfmt("读取备份 ACL 失败: {}", ::GetLastError())));
    auto* header = static_cast<ACE_HEADER*>(raw);
    if (is_deny(header->AceType)) continue;
    // Every allowing form keeps its mask right after the header.
    ACCESS_MASK mask = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->Mask;
    if (!(mask & k_write_rights)) continue;
    auto sid = sid_text(ace_sid(header));
    // An allowing entry of a form we cannot read is counted as everyone's.
    add(sid ? *sid : std::string(k_sid_everyone));
  }
  return done(std::move(writers));
}

}  // namespace marsolin::platform
