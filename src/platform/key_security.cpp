#include "platform/key_security.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/strfmt.h"
#include "core/string_bounds.h"
#include "platform/error.h"
#include "platform/handle.h"
#include "platform/registry.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "platform/walk.h"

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

bool is_admin_or_system(PSID sid) {
  return sid && (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid));
}

bool only_admins_may_change(PSID owner, PACL dacl, ACCESS_MASK changing, bool inherit_only_counts) {
  if (!is_admin_or_system(owner) || dacl == nullptr) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return false;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (!inherit_only_counts && (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    // A kind of entry we do not read could grant anything.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & changing) && !is_admin_or_system(&allowed->SidStart)) return false;
  }
  return true;
}

namespace {

// Only Administrators and SYSTEM may change the key or what it holds.
constexpr const wchar_t* k_admin_only_sddl = L"O:BAG:SYD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KR;;;BU)";
constexpr ACCESS_MASK k_changing = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | WRITE_DAC | WRITE_OWNER |
                                   DELETE | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

bool key_descriptor_is_admin_only(PSECURITY_DESCRIPTOR descriptor) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return false;
  }
  return only_admins_may_change(owner, present ? dacl : nullptr, k_changing, false);
}

namespace {

bool key_only_admins_may_change(HKEY key) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  bool sound = key_descriptor_is_admin_only(sd);
  ::LocalFree(sd);
  return sound;
}

class MachineDigests final : public AdminDigests {
 public:
  explicit MachineDigests(std::wstring subkey) : subkey_(std::move(subkey)) {}

  Result<void> add(const std::string& digest) override {
    auto key = sound_key();
    if (!key) return std::move(key).take_error();
    // GCC 12 reports a false bound in the inlined copy of a short string here.
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_BEGIN
    return key->write_string(to_wide(digest), std::wstring(L"kept"));
    MARSOLIN_STRING_BOUNDS_FALSE_POSITIVE_END
  }

  bool has(const std::string& digest) const override {
    auto key = RegKey::open(HKEY_LOCAL_MACHINE, subkey_, KEY_READ | KEY_WOW64_64KEY);
    return key && key_only_admins_may_change(key->get()) && key->has_value(to_wide(digest));
  }

  void remove(const std::string& digest) override { clear_value(to_wide(digest)); }

  // A named entry is a value whose name no digest can take (a digest is
  // hex only): "name <name>", its digests one after another, space-separated.
  Result<void> set(const std::string& name, const std::vector<std::string>& digests) override {
    // One word each, or the list would read back as other digests.
    for (const auto& d : digests) {
      if (d.empty() || d.find(' ') != std::string::npos) return err("校验值的格式不对: " + d);
    }
    auto key = sound_key();
    if (!key) return std::move(key).take_error();
    std::string text;
    for (const auto& d : digests) text += (text.empty() ? "" : " ") + d;
    return key->write_string(named_value(name), to_wide(text));
  }

  std::vector<std::string> under(const std::string& name) const override {
    auto key = RegKey::open(HKEY_LOCAL_MACHINE, subkey_, KEY_READ | KEY_WOW64_64KEY);
    if (!key || !key_only_admins_may_change(key->get())) return {};
    auto text = key->read_string(named_value(name));
    if (!text) return {};
    std::vector<std::string> out;
    const std::string all = to_utf8(*text);
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find(' ', at);
      if (end == std::string::npos) end = all.size();
      if (end > at) out.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }

  void clear(const std::string& name) override { clear_value(named_value(name)); }

 private:
  static std::wstring named_value(const std::string& name) { return L"name " + to_wide(name); }

  // The key, made only Administrators and SYSTEM may change, and still so.
  Result<RegKey> sound_key() const {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(k_admin_only_sddl, SDDL_REVISION_1, &sd, nullptr)) {
      return err(last_error_text());
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    HKEY raw = nullptr;
    LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey_.c_str(), 0, nullptr, 0,
                                       KEY_READ | KEY_SET_VALUE | KEY_WOW64_64KEY, &attributes, &raw, nullptr);
    ::LocalFree(sd);
    if (status != ERROR_SUCCESS) return err(os_error_text(static_cast<DWORD>(status)));
    RegKey key(raw);
    if (!key_only_admins_may_change(key.get())) return err("校验记录的注册表位置不止管理员可以修改");
    return key;
  }

  void clear_value(const std::wstring& value) const {
    if (auto key = RegKey::open(HKEY_LOCAL_MACHINE, subkey_, KEY_SET_VALUE | KEY_WOW64_64KEY)) {
      (void)key->delete_value(value);
    }
  }

  std::wstring subkey_;
};

Result<std::string> sha256_of_file(const std::filesystem::path& file) {
  unique_handle h(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return err(last_error_text());
  auto sha = Sha256::start();
  if (!sha) return std::move(sha).take_error();
  std::vector<std::uint8_t> block(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
      return err(last_error_text());
    }
    if (got == 0) break;
    if (auto added = sha->update(std::span<const std::uint8_t>(block.data(), got)); !added) return added.error();
  }
  auto digest = sha->finish();
  if (!digest) return std::move(digest).take_error();
  return to_hex(*digest);
}

}  // namespace

std::unique_ptr<AdminDigests> machine_digests(std::wstring subkey) {
  return std::make_unique<MachineDigests>(std::move(subkey));
}

std::wstring digests_key(std::wstring_view area) { return L"SOFTWARE\\Corvalde\\Digests\\" + std::wstring(area); }

Result<std::string> sha256_of_text(std::string_view text) {
  auto sha = Sha256::start();
  if (!sha) return std::move(sha).take_error();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto added = sha->update(std::span<const std::uint8_t>(bytes, text.size())); !added) return added.error();
  auto digest = sha->finish();
  if (!digest) return std::move(digest).take_error();
  return to_hex(*digest);
}

Result<std::string> sha256_of_tree(const std::filesystem::path& folder) {
  std::vector<std::pair<std::wstring, std::filesystem::path>> files;
  bool unreadable = false;
  WalkVisitor v;
  v.entry = [&files](const WalkEntry& e) {
    if (e.is_link()) return WalkStep::skip;
    if (e.is_file()) files.emplace_back(std::wstring(e.relative), e.fs_path());
    return WalkStep::enter;
  };
  v.failure = [&unreadable](const WalkFailure&) {
    unreadable = true;
    return WalkStep::stop;
  };
  walk(folder, v);
  if (unreadable) return err("无法读取文件夹: " + to_utf8(folder.native()));
  std::sort(files.begin(), files.end());
  std::string listing;
  for (const auto& [relative, path] : files) {
    auto digest = sha256_of_file(path);
    if (!digest) return std::move(digest).take_error();
    listing += to_utf8(relative) + '\0' + *digest + '\n';
  }
  return sha256_of_text(listing);
}

}  // namespace marsolin::platform
