#include "platform/admin_home.h"

#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "core/strfmt.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/key_security.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

// Administrators and SYSTEM may do anything, Users may read; nothing is
// inherited from the folder above (which lets Users make folders).
constexpr const wchar_t* k_home_sddl = L"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// What lets a holder change the folder, what it holds, or who may.
constexpr ACCESS_MASK k_changing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                   FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::string shown(const std::filesystem::path& path) { return to_utf8(path.native()); }

// Sets owner, group and protected DACL again on the folder just made: a
// token whose default owner is its user (not Administrators) made it so.
DWORD set_protection(const std::filesystem::path& path, PSECURITY_DESCRIPTOR sd) {
  unique_handle folder(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return ::GetLastError();
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !::GetSecurityDescriptorGroup(sd, &group, &defaulted) ||
      !::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) {
    return ::GetLastError();
  }
  return ::SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                           OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                               PROTECTED_DACL_SECURITY_INFORMATION,
                           owner, group, dacl, nullptr);
}

// Makes the folder with the given protection; one that is there already is
// left as it is, for the check to judge.
Result<void> make_protected(const std::filesystem::path& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) {
    return err("构造管理员目录 ACL 失败: " + last_error_text());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  BOOL made = ::CreateDirectoryW(path.c_str(), &attributes);
  DWORD code = made ? 0 : ::GetLastError();
  if (made) code = set_protection(path, sd);
  ::LocalFree(sd);
  if (made ? code == ERROR_SUCCESS : code == ERROR_ALREADY_EXISTS) return ok();
  return err(strfmt("创建管理员目录失败 {}: {}", shown(path), os_error_text(code)));
}

// The folder itself, never what a link in its place leads to.
Result<unique_handle> open_real_folder(const std::filesystem::path& path) {
  unique_handle folder(::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return err(strfmt("无法打开管理员目录 {}: {}", shown(path), last_error_text()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder.get(), &info)) {
    return err(strfmt("无法读取管理员目录 {}: {}", shown(path), last_error_text()));
  }
  // Its folder's listing as well: Wine's host symlinks show no reparse point on the handle.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !is_folder(path)) {
    return err(strfmt("管理员目录 {} 不是普通文件夹（可能是链接），不予使用", shown(path)));
  }
  return Result<unique_handle>(std::move(folder));
}

using Verdict = std::optional<std::string> (*)(PSECURITY_DESCRIPTOR);

Result<void> check_level(const std::filesystem::path& path, Verdict verdict = admin_only_folder_refusal) {
  auto folder = open_real_folder(path);
  if (!folder) return std::move(folder).take_error();
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD code = ::GetSecurityInfo(folder->get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, nullptr, nullptr, &sd);
  if (code != ERROR_SUCCESS) return err(strfmt("读取管理员目录 {} 的 ACL 失败: {}", shown(path), os_error_text(code)));
  auto refusal = verdict(sd);
  ::LocalFree(sd);
  if (refusal) return err(strfmt("管理员目录 {} 不可信: {}", shown(path), *refusal));
  return ok();
}

// Closes a trusted level to everyone but Administrators and SYSTEM; what it
// holds takes the inherited list again.
Result<void> seal(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(k_sealed_folder_sddl, SDDL_REVISION_1, &sd, nullptr)) {
    return err("构造管理员目录 ACL 失败: " + last_error_text());
  }
  DWORD code = set_protection(path, sd);
  ::LocalFree(sd);
  if (code != ERROR_SUCCESS) return err(strfmt("设置管理员目录 {} 的 ACL 失败: {}", shown(path), os_error_text(code)));
  return ok();
}

bool plain_name(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

}  // namespace

namespace {

// `sealed`: besides, no one else may have any right at all.
std::optional<std::string> folder_refusal(PSECURITY_DESCRIPTOR descriptor, bool sealed) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision)) return "无法读取安全描述符";
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return "无法读取安全描述符";
  }
  if (!is_admin_or_system(owner)) return "所有者不是 Administrators 或 SYSTEM";
  if (!present || !dacl) return "没有访问控制列表";
  if (!(control & SE_DACL_PROTECTED)) return "访问控制列表继承自上级文件夹";
  if (!only_admins_may_change(owner, dacl, k_changing, true)) return "管理员和 SYSTEM 以外的账户可以修改";
  if (sealed && !only_admins_may_change(owner, dacl, ~ACCESS_MASK{0}, true)) return "管理员和 SYSTEM 以外的账户可以访问";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> admin_only_folder_refusal(PSECURITY_DESCRIPTOR descriptor) {
  return folder_refusal(descriptor, false);
}

std::optional<std::string> sealed_folder_refusal(PSECURITY_DESCRIPTOR descriptor) {
  return folder_refusal(descriptor, true);
}

Result<void> real_folder_refusal(const std::filesystem::path& path) {
  auto folder = open_real_folder(path);
  if (!folder) return std::move(folder).take_error();
  return ok();
}

AdminHome::AdminHome(Result<std::filesystem::path> parent, std::vector<std::wstring> levels)
    : parent_(std::move(parent)), levels_(std::move(levels)) {}

ProtectedAdminHome::ProtectedAdminHome(Result<std::filesystem::path> parent, std::vector<std::wstring> levels)
    : AdminHome(std::move(parent), std::move(levels)) {}

Result<void> ProtectedAdminHome::make_level(const std::filesystem::path& level) const {
  if (auto made = make_protected(level, k_home_sddl); !made) return made;
  return check_level(level);
}

Result<void> ProtectedAdminHome::make_sealed_level(const std::filesystem::path& level) const {
  if (auto made = make_protected(level, k_sealed_folder_sddl); !made) return made;
  // Only a level already trusted is closed further: one that is not stays refused.
  if (auto trusted = check_level(level); !trusted) return trusted;
  if (check_level(level, sealed_folder_refusal)) return ok();
  if (auto sealed = seal(level); !sealed) return sealed;
  return check_level(level, sealed_folder_refusal);
}

Result<std::filesystem::path> AdminHome::folder() const {
  if (!parent_) return err("无法定位管理员目录: " + parent_.error());
  std::filesystem::path at = *parent_;
  for (const auto& level : levels_) {
    at /= level;
    if (auto made = make_level(at); !made) return std::move(made).take_error();
  }
  return at;
}

Result<std::filesystem::path> AdminHome::inside(std::wstring_view name, bool sealed) const {
  if (!plain_name(name)) return err("管理员目录下的名称无效: " + to_utf8(name));
  auto home = folder();
  if (!home) return home;
  auto at = *home / std::wstring(name);
  if (auto made = sealed ? make_sealed_level(at) : make_level(at); !made) return std::move(made).take_error();
  return at;
}

Result<std::filesystem::path> AdminHome::subfolder(std::wstring_view name) const { return inside(name, false); }

Result<std::filesystem::path> AdminHome::sealed_subfolder(std::wstring_view name) const { return inside(name, true); }

std::shared_ptr<AdminHome> program_admin_home() {
  return std::make_shared<ProtectedAdminHome>(program_data(), std::vector<std::wstring>{L"Corvalde", L"Marsolin"});
}

}  // namespace marsolin::platform
