#pragma once
// Starting a program as the user of the desktop shell: with the token of the
// process that owns the shell window (Explorer, not elevated), so that an
// elevated program never lends its rights to what a per-user entry names.
#include <filesystem>
#include <string>

#include "core/result.h"
#include "platform/system_facts.h"

namespace marsolin::platform {

// Not waited for; an error when there is no shell window or its token
// cannot be had: the program is then not started at all.
[[nodiscard]] Result<void> start_as_shell_user(const std::filesystem::path& program, const std::wstring& command_line);

// Facts that start programs as the desktop user themselves (test doubles).
class DesktopUserStarter {
 public:
  virtual ~DesktopUserStarter() = default;
  virtual Result<void> start_as_desktop_user(const std::filesystem::path& program, const std::wstring& line) = 0;
};

// Hands a document, link or settings page to the shell's "open" in a process
// of the desktop user (start_as_shell_user, or the facts' own starter): the
// handler the user registered then runs with the user's rights. Refused, and
// nothing started, when that start fails or the target cannot pass through
// a command line.
[[nodiscard]] Result<void> open_as_shell_user(SystemFacts& facts, const std::wstring& target);

}  // namespace marsolin::platform
