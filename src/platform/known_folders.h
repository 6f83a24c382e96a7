#pragma once
// The shell's known folders (never the environment variables, which a user
// or a parent process can point anywhere).
#include <windows.h>
#include <shtypes.h>
#include <knownfolders.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace marsolin::platform {

// SHGetKnownFolderPath without creating or verifying the folder.
Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id);

// The shell's answers, read from HKCU: elevated, the program takes the
// judged ones (cleaner/user_places.h) instead.
inline Result<std::filesystem::path> local_app_data() { return known_folder(FOLDERID_LocalAppData); }
inline Result<std::filesystem::path> roaming_app_data() { return known_folder(FOLDERID_RoamingAppData); }
inline Result<std::filesystem::path> documents_folder() { return known_folder(FOLDERID_Documents); }
// Elevated (or when the token cannot be read), the folder the system's
// profile list names (profile_list.h); otherwise the shell's.
Result<std::filesystem::path> profile_folder();
inline Result<std::filesystem::path> program_data() { return known_folder(FOLDERID_ProgramData); }
inline Result<std::filesystem::path> windows_folder() { return known_folder(FOLDERID_Windows); }
inline Result<std::filesystem::path> system_folder() { return known_folder(FOLDERID_System); }

// An environment variable; an error (ERROR_ENVVAR_NOT_FOUND) when unset.
Result<std::wstring> environment_variable(const wchar_t* name);
// The same as UTF-8; nothing when unset or when the value is not valid
// UTF-16 (an unpaired surrogate), which callers treat alike.
std::optional<std::string> environment_text(const wchar_t* name);

}  // namespace marsolin::platform
