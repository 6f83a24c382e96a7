#pragma once
// What starts with Windows: the Run-key values of the user and the machine,
// the items of both Startup folders and the services that start on their
// own, each with a description and a word of advice. It only reads, and
// every source that cannot be read adds nothing.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "scanner/registry/program_path.h"
#include "scanner/registry/startup_vocabulary.h"

namespace marsolin::registry {

struct RunKeyPlace {
  HKEY root = HKEY_CURRENT_USER;
  std::wstring path;
  std::string label;  // "HKCU" or "HKLM", the first part of an entry's location
  StartupSource source = StartupSource::user_registry;
};

struct StartupFolderPlace {
  std::filesystem::path folder;
  std::string label;  // the entries' location
  StartupSource source = StartupSource::user_folder;
};

struct StartupPlaces {
  std::vector<RunKeyPlace> run_keys;
  std::vector<StartupFolderPlace> folders;
  HKEY services_root = HKEY_LOCAL_MACHINE;
  std::wstring services_path;
  // How the advice finds the programs the entries start.
  ProgramPlaces programs;
};

// How an entry names what it starts: a command line (a Run value), a file
// of a Startup folder (by its own full path), or a service's ImagePath.
enum class StartupCommandForm { command_line, folder_item, service };

inline constexpr const char* k_user_startup_folder_label = "当前用户（启动文件夹）";
inline constexpr const char* k_machine_startup_folder_label = "所有用户（启动文件夹）";

// The three Run keys whose values the scan lists (and the only ones a Run
// value may be turned off in): HKCU's, HKLM's and HKLM's 32-bit one.
const std::vector<RunKeyPlace>& startup_run_keys();

// A service's key names a service process (its own or a shared one), not
// a driver: `Type` absent, or with 0x10 or 0x20 set. With `Start` 2 it is
// a service the scan lists, the only kind that may be turned off.
bool is_service_process(const platform::RegKey& service);

// The advice the scan gives the service under this key.
StartupAdvice service_advice(const platform::RegKey& service, const std::string& key_name, const ProgramPlaces& places);

// The running machine's folders for judging programs: the Windows folder
// and the variables of the machine's folders from the system itself.
ProgramPlaces machine_program_places();

// A service of the system's own (advised "keep"): never turned off.
bool is_system_service(const platform::RegKey& service, const std::string& key_name, const ProgramPlaces& places);

// The running system's places: the three Run keys, the Startup folders
// below APPDATA and PROGRAMDATA (left out while the variable is unset), the
// services key and the machine's program places.
StartupPlaces system_startup_places();

// Sorted by the lower-cased name, neighbours of the same name dropped.
std::vector<StartupEntry> scan_startup_entries(const StartupPlaces& places);

// A Run value's data as the entry's command: texts as stored (a
// multi-string's parts on lines of their own), DWORD and QWORD in decimal,
// anything else as its bytes in brackets. None for a DWORD or QWORD of
// another length.
std::optional<std::string> render_run_value(std::uint32_t type, const std::vector<std::uint8_t>& data);

// The program judged as Windows would start it. "keep" for what lies in the
// system folders (variables expanded), "remove" for a program that is not
// there (services are not checked) or known promotional software.
StartupAdvice startup_advice(std::string_view name, std::string_view command, StartupCommandForm form,
                             const ProgramPlaces& places);

// The program's version text when it tells more than the command, else the
// name of a well-known program, else empty.
std::string describe_command(std::string_view command);

}  // namespace marsolin::registry
