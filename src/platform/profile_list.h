#pragma once
// The running user's profile folder as the system keeps it: the profile
// list under HKLM (only administrators write it), keyed by the SID of this
// process's token. Elevated, it stands in for the shell's answer, which
// comes from HKCU and so from anything the user runs.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace marsolin::platform {

// Where each per-user folder lies in a profile the user never redirected.
inline constexpr std::wstring_view k_local_app_data_below_profile = L"AppData\\Local";
inline constexpr std::wstring_view k_roaming_app_data_below_profile = L"AppData\\Roaming";
inline constexpr std::wstring_view k_documents_below_profile = L"Documents";
inline constexpr std::wstring_view k_desktop_below_profile = L"Desktop";

// ProfileImagePath of the token user's entry, its %variables% expanded
// against the machine's environment only (machine_environment()); an error
// naming what is missing when the token, the entry or the value cannot be read.
Result<std::filesystem::path> listed_profile_folder();

}  // namespace marsolin::platform
