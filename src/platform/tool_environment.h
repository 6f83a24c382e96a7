#pragma once
// The environment a started tool gets: built from the machine's own set and
// what the system itself sets at logon, never inherited from this process.
// A user can set PATH, PSModulePath or ComSpec in HKCU\Environment, and an
// elevated tool would then load the user's programs and modules with our
// rights. The decision here is pure; child_process.cpp reads the machine.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace marsolin::platform {

// A value of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment.
struct MachineVariable {
  std::wstring name;
  std::wstring value;
  bool expandable = false;  // REG_EXPAND_SZ
};

// What the system sets at each logon, as read from system calls and the
// machine's known folders (an empty field is left out).
struct LogonFacts {
  std::wstring windows_folder;  // SystemRoot, windir, SystemDrive
  std::wstring system_folder;   // ComSpec, PSModulePath, and PATH when the machine names none
  std::wstring program_data;    // ProgramData, ALLUSERSPROFILE
  std::wstring program_files, program_files_x86, common_files, common_files_x86;
  std::wstring public_folder;
  std::wstring computer_name;
  std::wstring user_name;
  std::wstring profile, roaming_app_data, local_app_data;
  // The user's own temporary folder: TEMP and TMP only when not elevated.
  // Elevated, tools keep the machine's (a tool that unpacks and loads code
  // there must not do it in a folder the user writes).
  std::wstring user_temp;
  bool elevated = true;
};

// Names compare without regard to case; the block is sorted that way.
class ToolEnvironment {
 public:
  void set(const std::wstring& name, const std::wstring& value);
  const std::wstring* find(std::wstring_view name) const;
  // "name=value\0…\0\0", for CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
  std::wstring block() const;
  // %NAME% replaced by its value here; an unknown name stays as written, as
  // ExpandEnvironmentStringsW leaves it.
  std::wstring expand(std::wstring_view text) const;

 private:
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> by_key_;  // upper-cased name -> (name, value)
};

// The machine's variables (REG_SZ first, then REG_EXPAND_SZ expanded against
// the set so far, never against this process's own), over the system's
// logon variables, then the user's logon variables; PSModulePath the
// system's module folder only and ComSpec the system's cmd.
ToolEnvironment tool_environment(const std::vector<MachineVariable>& machine, const LogonFacts& facts);

// The system's PowerShell module folder, the only one a started PowerShell sees.
std::wstring system_module_folder(std::wstring_view system_folder);

// The command line a start uses: for cmd, /D as its first switch, since cmd
// otherwise runs the user's AutoRun (HKCU\Software\Microsoft\Command
// Processor) before anything else, with our rights; any other line as given.
std::wstring without_cmd_autorun(std::wstring_view program, std::wstring_view command_line);

}  // namespace marsolin::platform
