#pragma once
// The shell-icon cleaner's rules that need no system: the canonical CLSID,
// the check of a target, the key paths, the anti-resurrection lock in SDDL
// text, and the attribution of an entry to an application.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "scanner/registry/command_path.h"
#include "scanner/registry/records.h"

namespace marsolin::registry {

inline constexpr std::string_view k_my_computer_namespace =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace";
inline constexpr std::string_view k_desktop_namespace =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Desktop\\NameSpace";
inline constexpr std::string_view k_classes_clsid = "Software\\Classes\\CLSID";
inline constexpr std::string_view k_pin_value_name = "System.IsPinnedToNameSpaceTree";

inline constexpr std::uint32_t k_view_flag_64 = 0x0100;  // KEY_WOW64_64KEY
inline constexpr std::uint32_t k_view_flag_32 = 0x0200;  // KEY_WOW64_32KEY

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, or none.
std::optional<std::string> normalize_clsid(std::string_view text);

// The seven shell entries of Windows itself (ASCII case ignored).
bool is_protected_shell_clsid(std::string_view clsid);

// The target with its CLSID made canonical, or why it is refused.
Result<ShellIconTarget> validate_shell_icon_target(const ShellIconTarget& target);

// 0 for "default", the WOW64 flag for "32" and "64"; "不支持的 Registry View" else.
Result<std::uint32_t> view_flag_of(std::string_view view);

// "SOFTWARE\...\MyComputer\NameSpace" or "Software\Classes\CLSID".
std::string_view entry_base_path(ShellEntryKind kind);
// Hive, base path and CLSID joined with "\", as reg takes it and the page shows it.
std::string shell_icon_key_path(const ShellIconTarget& target);

// ---- the anti-resurrection lock ------------------------------------------------

bool is_lock_access_rights(std::string_view rights);
bool has_anti_resurrection_lock(std::string_view sddl);
// The text without its lock entries, every other character in place; none
// when it holds no lock entry or an entry is never closed.
std::optional<std::string> without_lock_entries(std::string_view sddl);

// ---- attribution -----------------------------------------------------------

// The file stem of a server path, lower-cased; empty when there is none.
std::string server_file_stem(std::string_view path);

std::optional<std::string> match_known_cloud_app(std::string_view clsid, std::string_view name,
                                                 const std::optional<std::string>& server_path);
std::optional<std::string> derive_application_name(std::string_view clsid, std::string_view name,
                                                   const std::optional<std::string>& server_path);

// A COM server in the Windows system folders or in a folder named microsoft,
// with the Windows folders' variables expanded from `env`.
bool is_system_component_path(std::string_view path, const EnvironmentLookup& env);

// A protected shell CLSID, or a system component that no known application claims.
bool is_system_entry(std::string_view clsid, const std::optional<std::string>& server_path,
                     const std::optional<std::string>& known_app, const EnvironmentLookup& env);

// Blank: empty once Unicode white space is trimmed.
bool is_blank(std::string_view text);

// ---- what the entries say ------------------------------------------------------

inline constexpr const char* k_reason_protected = "Windows 系统外壳节点或系统组件，禁止清理";
inline constexpr const char* k_reason_locked = "该节点已由 Corvalde 清空并限制写入，可解锁恢复";
inline constexpr const char* k_reason_unknown = "无法确认关联应用，默认不展示";
inline constexpr const char* k_reason_safe_no_path =
    "已根据外壳图标名称确认第三方应用，组件路径暂不可读，清理前会自动备份";
inline constexpr const char* k_reason_safe = "已确认第三方应用关联，清理前会自动备份";
inline constexpr const char* k_reason_nav_safe = "已确认第三方导航窗格入口，操作前会自动备份固定状态";
inline constexpr const char* k_reason_nav_locked = "该导航窗格入口已由 Corvalde 移除，可从备份恢复";

}  // namespace marsolin::registry
