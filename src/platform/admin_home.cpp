#include "platform/admin_home.h"

#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "core/log.h"
#include "core/strfmt.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/held_walk.h"
#include "platform/key_security.h"
#include "platform/known_folders.h"
#include "platform/privileges.h"
#include "platform/random_text.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

const diag::Logger g_log("varnwick_lib::platform::admin_home");

// Administrators and SYSTEM may do anything, Users may read; nothing is
// inherited from the folder above (which lets Users make folders).
constexpr const wchar_t* k_home_sddl = L"O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// What lets a holder change the folder, what it holds, or who may.
constexpr ACCESS_MASK k_changing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                   FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::string shown(const std::filesystem::path& path) { return to_utf8(path.native()); }

// Sets owner, group and protected DACL on the folder open with WRITE_DAC and WRITE_OWNER.
DWORD set_protection(HANDLE folder, PSECURITY_DESCRIPTOR sd) {
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !::GetSecurityDescriptorGroup(sd, &group, &defaulted) ||
      !::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) {
    return ::GetLastError();
  }
  return ::SetSecurityInfo(folder, SE_FILE_OBJECT,
                           OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                               PROTECTED_DACL_SECURITY_INFORMATION,
                           owner, group, dacl, nullptr);
}

// The same again on the folder just made: a token whose default owner is
// its user (not Administrators) made it so.
DWORD set_protection(const std::filesystem::path& path, PSECURITY_DESCRIPTOR sd) {
  unique_handle folder(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) return ::GetLastError();
  return set_protection(folder.get(), sd);
}

// Makes the folder with the given protection; one that is there already is
// left as it is, for the check to judge (`made_now` says which).
Result<void> make_protected(const std::filesystem::path& path, const wchar_t* sddl, bool* made_now = nullptr) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) {
    return err("构造管理员目录 ACL 失败: " + last_error_text());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  BOOL made = ::CreateDirectoryW(path.c_str(), &attributes);
  DWORD code = made ? 0 : ::GetLastError();
  if (made) code = set_protection(path, sd);
  ::LocalFree(sd);
  if (made_now) *made_now = made != FALSE;
  if (made ? code == ERROR_SUCCESS : code == ERROR_ALREADY_EXISTS) return ok();
  return err(strfmt("创建管理员目录失败 {}: {}", shown(path), os_error_text(code)));
}

// The folder itself, never what a link in its place leads to.
Result<unique_handle> open_real_folder(const std::filesystem::path& path,
                                       DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES) {
  unique_handle folder(::CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES,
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

// What the trust check read of a level.
struct LevelRead {
  bool real_folder = false;
  bool descriptor_read = false;
  std::optional<std::string> refusal;  // the whole reason, for the answer; none: trusted
};

// The level open as `folder`, judged through that handle.
LevelRead read_held_level(HANDLE folder, const std::filesystem::path& path, const FolderVerdict& verdict) {
  LevelRead read;
  read.real_folder = true;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD code = ::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, nullptr, nullptr, &sd);
  if (code != ERROR_SUCCESS) {
    read.refusal = strfmt("读取管理员目录 {} 的 ACL 失败: {}", shown(path), os_error_text(code));
    return read;
  }
  read.descriptor_read = true;
  auto refusal = verdict(path, sd);
  ::LocalFree(sd);
  if (refusal) read.refusal = strfmt("管理员目录 {} 不可信: {}", shown(path), *refusal);
  return read;
}

LevelRead read_level(const std::filesystem::path& path, const FolderVerdict& verdict) {
  auto folder = open_real_folder(path);
  if (!folder) return LevelRead{.refusal = folder.error()};
  return read_held_level(folder->get(), path, verdict);
}

Result<void> check_level(const std::filesystem::path& path, const FolderVerdict& verdict) {
  if (auto read = read_level(path, verdict); read.refusal) return err(*read.refusal);
  return ok();
}

// A name beside the level no one can make first.
Result<std::wstring> unique_suffix(std::wstring_view what) {
  auto random = random_hex(16);
  if (!random) return std::move(random).take_error();
  return std::wstring(what) + to_wide(*random);
}

// Makes a new level under a name of its own beside the untrusted one, judges
// it by the same check, and only then moves the untrusted one aside and puts
// the new one in its place; the new one is judged again there. A new folder
// that is not trusted either (the system keeps no owner the program sets)
// is removed again, so nothing piles up from start to start. `aside_refused`:
// what holds the level's place could not be moved (someone keeps it open).
Result<void> replace_level(const std::filesystem::path& level, const FolderVerdict& verdict, bool& aside_refused) {
  const std::wstring name = level.filename().native();
  auto fresh_name = unique_suffix(L".new-");
  auto aside_name = unique_suffix(L".untrusted-");
  if (!fresh_name) return std::move(fresh_name).take_error();
  if (!aside_name) return std::move(aside_name).take_error();
  const std::filesystem::path fresh = level.parent_path() / (name + *fresh_name);
  bool made_now = false;
  if (auto made = make_protected(fresh, k_home_sddl, &made_now); !made) return made;
  if (!made_now) return err(strfmt("新建管理员目录失败 {}: 名称已被占用", shown(fresh)));
  // Only the empty folder made a moment ago, through its own handle.
  auto drop_fresh = [&fresh] {
    unique_handle own(::CreateFileW(fresh.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (own) (void)delete_held(own.get());
  };
  if (auto read = read_level(fresh, verdict); read.refusal) {
    drop_fresh();
    return err("新建的文件夹同样不可信，无法替换: " + *read.refusal);
  }
  const std::filesystem::path aside = level.parent_path() / (name + *aside_name);
  // Renames what is in the level's place, a link as itself; nothing in it is removed.
  if (!::MoveFileExW(level.c_str(), aside.c_str(), 0)) {
    auto why = err(strfmt("无法移开不可信的管理员目录 {}: {}", shown(level), last_error_text()));
    aside_refused = true;
    drop_fresh();
    return why;
  }
  g_log.warn("不可信的管理员目录已移到 {}", shown(aside));
  if (!::MoveFileExW(fresh.c_str(), level.c_str(), 0)) {
    auto why = err(strfmt("无法放入新建的管理员目录 {}: {}", shown(level), last_error_text()));
    drop_fresh();
    return why;
  }
  if (auto read = read_level(level, verdict); read.refusal) return err(*read.refusal);
  return ok();
}

// Makes a squatted folder the home's through the handle it checked as a
// real folder: owner Administrators, the home's protected list, judged again
// through that handle. Backup and restore open it whatever its list says,
// on this thread alone. What the squatter put in it stays, each level and
// file below judged on its own when used.
Result<void> take_over_level(const std::filesystem::path& level, const FolderVerdict& verdict) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(k_home_sddl, SDDL_REVISION_1, &sd, nullptr)) {
    return err("构造管理员目录 ACL 失败: " + last_error_text());
  }
  Result<void> outcome = ok();
  auto ran = with_privileges({SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME}, [&] {
    auto folder = open_real_folder(level, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
    if (!folder) {
      outcome = err(folder.error());
      return;
    }
    if (DWORD code = set_protection(folder->get(), sd); code != ERROR_SUCCESS) {
      outcome = err(strfmt("收回管理员目录 {} 失败: {}", shown(level), os_error_text(code)));
      return;
    }
    if (auto read = read_held_level(folder->get(), level, verdict); read.refusal) outcome = err(*read.refusal);
  });
  ::LocalFree(sd);
  if (!ran) return std::move(ran).take_error();
  if (outcome) g_log.warn("无法移开的不可信管理员目录已收回: {}", shown(level));
  return outcome;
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
  if (sealed && !only_admins_may_change(owner, dacl, ~ACCESS_MASK{0}, true))
    return "管理员和 SYSTEM 以外的账户可以访问";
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

LevelStep untrusted_level_step(const LevelFacts& facts) {
  if (facts.real_folder && facts.descriptor_read && facts.trusted) return LevelStep::use;
  // A folder this start made is as the system keeps what the program sets:
  // another one would be no better.
  if (facts.made_now) return LevelStep::refuse;
  // What could not be read is not known to be someone else's.
  if (facts.real_folder && !facts.descriptor_read) return LevelStep::refuse;
  // Someone keeps it open: a real folder is taken over where it stands.
  if (facts.aside_refused) return facts.real_folder ? LevelStep::take_over : LevelStep::refuse;
  if (facts.moved_aside_already) return LevelStep::refuse;
  return LevelStep::move_aside;
}

ProtectedAdminHome::ProtectedAdminHome(Result<std::filesystem::path> parent, std::vector<std::wstring> levels,
                                       FolderVerdict verdict)
    : AdminHome(std::move(parent), std::move(levels)),
      verdict_(verdict ? std::move(verdict) : [](const std::filesystem::path&, PSECURITY_DESCRIPTOR sd) {
        return admin_only_folder_refusal(sd);
      }) {}

Result<void> ProtectedAdminHome::make_level(const std::filesystem::path& level) const {
  bool made_now = false;
  if (auto made = make_protected(level, k_home_sddl, &made_now); !made) return made;
  LevelRead read = read_level(level, verdict_);
  LevelFacts facts{made_now, read.real_folder, read.descriptor_read, !read.refusal, moved_aside_.load()};
  switch (untrusted_level_step(facts)) {
    case LevelStep::use: return ok();
    case LevelStep::refuse: return err(*read.refusal);
    case LevelStep::move_aside:
    case LevelStep::take_over: break;
  }
  // Once per start: a home that cannot be made trusted is not tried again and again.
  if (moved_aside_.exchange(true)) return err(*read.refusal);
  // Every call answers the same refusal; why the level could not be made
  // anew goes to the log.
  bool aside_refused = false;
  auto replaced = replace_level(level, verdict_, aside_refused);
  if (replaced) return ok();
  g_log.warn("不可信的管理员目录没能替换: {}", replaced.error());
  facts.aside_refused = aside_refused;
  facts.moved_aside_already = true;
  if (untrusted_level_step(facts) != LevelStep::take_over) return err(*read.refusal);
  if (auto taken = take_over_level(level, verdict_); !taken) {
    g_log.warn("不可信的管理员目录没能收回: {}", taken.error());
    return err(*read.refusal);
  }
  return ok();
}

Result<void> ProtectedAdminHome::make_sealed_level(const std::filesystem::path& level) const {
  if (auto made = make_protected(level, k_sealed_folder_sddl); !made) return made;
  // Only a level already trusted is closed further: one that is not stays refused.
  if (auto trusted = check_level(level, verdict_); !trusted) return trusted;
  const FolderVerdict sealed_verdict = [this](const std::filesystem::path& at, PSECURITY_DESCRIPTOR sd) {
    if (auto refused = verdict_(at, sd)) return refused;
    return sealed_folder_refusal(sd);
  };
  if (check_level(level, sealed_verdict)) return ok();
  if (auto sealed = seal(level); !sealed) return sealed;
  return check_level(level, sealed_verdict);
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
  // One for the process, so an untrusted home is moved aside at most once a start.
  static const auto home =
      std::make_shared<ProtectedAdminHome>(program_data(), std::vector<std::wstring>{L"Corvalde", L"Marsolin"});
  return home;
}

}  // namespace marsolin::platform
