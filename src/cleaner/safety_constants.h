#pragma once
// The fixed lists that decide whether a path may be deleted at all and where
// temporary or cache data is expected, with the small tests over them. Pure
// text logic: callers hand in the canonical, lower-cased form of the path.
#include <array>
#include <string_view>

namespace marsolin::cleaner {

inline constexpr std::array<std::string_view, 21> PROTECTED_PATH_PREFIXES = {
    "c:\\windows\\system32",
    "c:\\windows\\syswow64",
    "c:\\windows\\winsxs",
    "c:\\windows\\servicing",
    "c:\\windows\\assembly",
    "c:\\windows\\boot",
    "c:\\windows\\fonts",
    "c:\\windows\\inf",
    "c:\\windows\\microsoft.net",
    "c:\\windows\\security",
    "c:\\program files",
    "c:\\program files (x86)",
    "c:\\users\\default",
    "c:\\users\\public\\desktop",
    "c:\\programdata\\microsoft\\windows",
    "c:\\programdata\\microsoft\\windows defender",
    "c:\\recovery",
    "c:\\$recycle.bin",
    "c:\\windows.old",
    "c:\\$windows.~bt",
    "c:\\$windows.~ws",
};

inline constexpr std::array<std::string_view, 30> CRITICAL_FILE_NAMES = {
    "ntoskrnl.exe", "hal.dll",      "ntdll.dll",    "kernel32.dll", "kernelbase.dll", "user32.dll",
    "gdi32.dll",    "advapi32.dll", "shell32.dll",  "ole32.dll",    "bootmgr",        "bcd",
    "ntldr",        "boot.ini",     "pagefile.sys", "hiberfil.sys", "swapfile.sys",   "desktop.ini",
    "ntuser.dat",   "usrclass.dat", "config.data",  "accinfo.dat",  "msg.db",         "micromsg.db",
    "contact.db",   "emotion.db",   "favorite.db",  "publicmsg.db", "nt_db",          "nt_config",
};

// Sealed with everything inside: the MSI cache below the Windows folder
// (repairs and uninstalls read it) and the machine's private keys below
// ProgramData. The MSI cache's patch cache is junk the scans list.
inline constexpr std::string_view MSI_CACHE_FOLDER = "Installer";
inline constexpr std::string_view MSI_PATCH_CACHE_FOLDER = "$PatchCache$";
inline constexpr std::string_view MACHINE_KEYS_FOLDER = "Microsoft\\Crypto";

inline constexpr std::array<std::string_view, 6> ALLOWED_SYSTEM_CACHE_ROOTS = {
    "\\windows\\system32\\d3d_cache",
    "\\programdata\\microsoft\\windows defender\\localcopy",
    "\\programdata\\microsoft\\windows defender\\support",
    "\\programdata\\microsoft\\windows defender\\scans\\history\\service",
    "\\programdata\\microsoft\\windows\\wer\\reportqueue",
    "\\programdata\\microsoft\\windows\\wer\\reportarchive",
};

inline constexpr std::array<std::string_view, 23> CLEANABLE_SCOPE_MARKERS = {
    "\\temp",
    "\\tmp",
    "\\cache",
    "\\caches",
    "\\temporary",
    "\\appdata\\local\\temp",
    "\\appdata\\local\\microsoft\\windows\\temporary",
    "\\appdata\\local\\microsoft\\windows\\inetcache",
    "\\appdata\\local\\microsoft\\windows\\explorer",
    "\\windows\\temp",
    "\\windows\\prefetch",
    "\\windows\\softwaredistribution\\download",
    "\\windows\\softwaredistribution\\deliveryoptimization",
    "\\deliveryoptimization\\",
    "\\programdata\\microsoft\\windows defender\\localcopy",
    "\\programdata\\microsoft\\windows defender\\support",
    "\\d3d_cache",
    "\\$recycle.bin",
    "\\.log",
    "\\.tmp",
    "\\.bak",
    "\\crash",
    "\\dumps",
};

inline constexpr std::array<std::string_view, 7> CLEANABLE_EXTENSIONS = {"temp", "tmp", "log", "bak",
                                                                         "old",  "dmp", "etl"};

inline constexpr std::array<std::string_view, 12> WINDOWS_SYSTEM_EXTENSIONS = {
    "sys", "dll", "exe", "drv", "ocx", "cpl", "msi", "msp", "msu", "cat", "mum", "manifest"};

inline constexpr std::array<std::string_view, 5> USER_FOLDER_ENDINGS = {"\\appdata\\local", "\\appdata\\roaming",
                                                                        "\\documents", "\\desktop", "\\downloads"};

inline constexpr std::array<std::string_view, 34> ESCALATION_AREA_MARKERS = {
    "\\temp",
    "\\tmp",
    "\\cache",
    "\\caches",
    "\\appdata\\local\\temp",
    "\\appdata\\local\\microsoft\\windows\\temporary internet files",
    "\\appdata\\local\\microsoft\\windows\\inetcache",
    "\\appdata\\local\\microsoft\\windows\\caches",
    "\\appdata\\local\\microsoft\\windows\\explorer",
    "\\appdata\\local\\microsoft\\windows\\webcache",
    "\\appdata\\local\\microsoft\\windows\\clipboard",
    "\\service worker",
    "\\media cache",
    "\\windows\\temp",
    "\\windows\\systemtemp",
    "\\windows\\livekernelreports",
    "\\windows\\prefetch",
    "\\windows\\softwaredistribution\\download",
    "\\windows\\softwaredistribution\\deliveryoptimization",
    "\\windows\\serviceprofiles\\networkservice\\appdata\\local\\microsoft\\windows\\deliveryoptimization",
    "\\windows\\serviceprofiles\\localservice\\appdata\\local\\fontcache",
    "\\programdata\\microsoft\\windows defender\\localcopy",
    "\\programdata\\microsoft\\windows defender\\support",
    "\\programdata\\microsoft\\windows defender\\scans\\history\\service",
    "\\programdata\\microsoft\\windows\\wer",
    "\\windows\\system32\\d3d_cache",
    "\\appdata\\local\\d3dscache",
    "\\appdata\\local\\amd\\dxcache",
    "\\appdata\\local\\nvidia\\dxcache",
    "\\appdata\\local\\nvidia\\glcache",
    "\\appdata\\local\\nvidia\\dxc",
    "\\appdata\\local\\nvidia\\computecache",
    "\\appdata\\local\\intel\\shadercache",
    "\\$recycle.bin",
};

// At or below one of the allowed cache roots, directly after a drive colon.
bool is_allowed_system_cache(std::string_view path);
// Begins with a protected prefix and is not waived by an allowed cache root.
bool is_protected_prefix(std::string_view lowered);
// The last normal component is one of the critical names.
bool is_critical_name(std::string_view lowered);
// Where temporary, cache, log or dump data is expected.
bool is_in_cleanable_scope(std::string_view lowered);
// A known temporary or cache area, where ownership and reboot marking may help.
bool is_escalation_area(std::string_view path);
// A Windows system file under any "\windows\" folder.
bool is_windows_system_file(std::string_view lowered);
// A drive root or one of the user's own top folders.
bool is_drive_root_text(std::string_view lowered);
bool ends_with_user_folder(std::string_view lowered);

// The last normal component ("" for a root or a trailing ".."), separators "\" and "/".
std::string_view last_component(std::string_view path);
// The part of the last component after its last "." ("" when there is none
// or the name only begins with ".").
std::string_view extension_of(std::string_view path);

}  // namespace marsolin::cleaner
