#pragma once
// A file only Administrators and SYSTEM may read: its own protected DACL
// from the moment it exists, whatever the folder would let it inherit (the
// admin-only home lets Users read).
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace marsolin::platform {

// The DACL it is made with, as SDDL.
inline constexpr const wchar_t* k_admin_only_file_sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

// Creates the file only when nothing holds its name (a link in its place
// included), writes the bytes and flushes them.
Result<void> write_admin_only_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace marsolin::platform
