#pragma once
// The platform facts that tests must be able to force. Wine always reads as
// elevated and as an Administrators member, so the unelevated paths are only
// reachable through a replacement handed to the code under test.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace marsolin::platform {

struct ShellExecuteOutcome {
  std::intptr_t instance = 0;    // the shell's result code: > 32 is success
  unsigned long last_error = 0;  // GetLastError() after a failure (1223: the user refused)
  bool started() const { return instance > 32; }
};

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;
  // Membership of the built-in Administrators group; an error when it cannot be tested.
  virtual Result<bool> is_admin_member() = 0;
  // Whether the process token is elevated (false when it cannot be read).
  virtual bool is_elevated() = 0;
  // Full path of the running executable, or the operating system's error text.
  virtual Result<std::filesystem::path> executable_path() = 0;
  // The command-line arguments after the program's own path.
  virtual std::vector<std::wstring> arguments() = 0;
  // The shell's start of a file with a verb (shell_start), unless a double replaces it.
  virtual ShellExecuteOutcome shell_execute(const std::wstring& verb, const std::filesystem::path& file,
                                            const std::wstring& parameters, const std::filesystem::path& directory) = 0;
  // Starts `program` (an absolute path: nothing is searched) with the whole
  // command line, closes the new process's handles at once and never waits;
  // the operating system's error text when it cannot start, and its code in
  // `code` when given (0 once started). The real start (start_detached: the
  // machine's environment, cmd with /D) unless a double replaces it.
  virtual Result<void> start_process(const std::filesystem::path& program, const std::wstring& command_line,
                                     unsigned long creation_flags, unsigned long* code = nullptr);
  // Explorer on the item's folder with the item selected (select_in_explorer);
  // the real call unless a double replaces it.
  virtual Result<void> show_in_folder(const std::filesystem::path& item);
  // Whether the process runs as the user of the desktop shell, so that its
  // HKCU is that user's own hive (not so when another account's password
  // elevated it); nothing when the shell's user cannot be read.
  virtual std::optional<bool> runs_as_desktop_user();
};

// The facts of the real process.
SystemFacts& real_system_facts();

}  // namespace marsolin::platform
