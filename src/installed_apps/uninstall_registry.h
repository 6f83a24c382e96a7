#pragma once
// The uninstall keys: the three locations in the order every reader takes
// them, and the registry operations the installed-programs commands use,
// behind a class whose methods a test may replace (a refused open, a refused
// deletion) while the rest stays real.
#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/registry.h"

namespace marsolin::installed_apps {

struct UninstallLocation {
  HKEY root;
  const wchar_t* path;
};

// HKLM, its WOW6432Node twin, then HKCU.
const std::array<UninstallLocation, 3>& uninstall_locations();

// Every program key of the three locations in reading order, opened for
// reading, with the location it lies in; a location or key that cannot be
// opened is passed over.
void for_each_program_key(const std::function<void(const platform::RegKey&, const UninstallLocation&)>& visit);

class UninstallRegistry {
 public:
  virtual ~UninstallRegistry() = default;
  // A location; `status` gets the system's code.
  virtual Result<platform::RegKey> open_location(const UninstallLocation& where, REGSAM access, LSTATUS* status);
  // One program's key below an opened location.
  virtual Result<platform::RegKey> open_program(const platform::RegKey& location, const std::wstring& id,
                                                LSTATUS* status);
  // Writes the program's key and what lies below it as a .reg file into
  // `folder`, under a name no file holds yet, so a deleted registration can
  // be imported again.
  virtual Result<std::filesystem::path> back_up_program(const UninstallLocation& where, const std::wstring& id,
                                                        const std::filesystem::path& folder);
  // Deletes the program's key, not its sub-keys (RegDeleteKeyExW); the system's code.
  virtual LSTATUS delete_program(const platform::RegKey& location, const std::wstring& id);
};

UninstallRegistry& real_uninstall_registry();

// An id names one key directly below a location: an empty one would name
// the location itself and one with "\" a deeper key, so neither is looked up.
bool is_usable_id(std::wstring_view id);

// ---- values as the uninstall keys hold them ----------------------------

// Plain, expandable (unexpanded) or multi-string (parts joined by LF); none
// for a missing value or another kind.
std::optional<std::string> read_text(const platform::RegKey& key, const wchar_t* name);
// A DWORD, little- or big-endian.
std::optional<std::uint32_t> read_number(const platform::RegKey& key, const wchar_t* name);
// A DWORD or a QWORD.
std::optional<std::uint64_t> read_wide_number(const platform::RegKey& key, const wchar_t* name);
// "UninstallString" when it is text, else "QuietUninstallString", else empty.
std::string read_uninstall_command(const platform::RegKey& key);
// "InstallLocation", trimmed and without trailing "\"; none when absent.
std::optional<std::string> read_install_location(const platform::RegKey& key);

// Whether a program registered under HKLM (either view) gives `folder` as
// its install location, compared as places. Only administrators write
// there, so such a folder is the machine's own program folder.
bool machine_registration_names(std::string_view folder);

}  // namespace marsolin::installed_apps
