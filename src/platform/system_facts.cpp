#include "platform/system_facts.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/explorer.h"
#include "platform/user_sid.h"

namespace marsolin::platform {
namespace {

class RealSystemFacts final : public SystemFacts {
 public:
  Result<bool> is_admin_member() override {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                    &admins)) {
      return err(last_error_text());
    }
    BOOL member = FALSE;
    BOOL checked = ::CheckTokenMembership(nullptr, admins, &member);
    DWORD code = ::GetLastError();
    ::FreeSid(admins);
    if (!checked) return err(os_error_text(code));
    return member != FALSE;
  }

  // Unknown reads as not elevated: the page then offers the restart as
  // administrator rather than promise rights the program may lack.
  bool is_elevated() override { return token_elevated().value_or(false); }

  Result<std::filesystem::path> executable_path() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return err(last_error_text());
      if (n < buffer.size()) {
        buffer.resize(n);
        return std::filesystem::path(buffer);
      }
      if (buffer.size() >= 32768) return err(os_error_text(ERROR_INSUFFICIENT_BUFFER));
      buffer.resize(buffer.size() * 2);
    }
  }

  std::vector<std::wstring> arguments() override {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!argv) return {};
    std::vector<std::wstring> out;
    for (int i = 1; i < count; ++i) out.emplace_back(argv[i]);
    ::LocalFree(argv);
    return out;
  }

  ShellExecuteOutcome shell_execute(const std::wstring& verb, const std::filesystem::path& file,
                                    const std::wstring& parameters, const std::filesystem::path& directory) override {
    return shell_start(verb, file, parameters, directory);
  }
};

}  // namespace

Result<void> SystemFacts::start_process(const std::filesystem::path& program, const std::wstring& command_line,
                                        unsigned long creation_flags, unsigned long* code) {
  return start_detached(program, command_line, creation_flags, code);
}

Result<void> SystemFacts::show_in_folder(const std::filesystem::path& item) { return select_in_explorer(item); }

std::optional<bool> SystemFacts::runs_as_desktop_user() {
  auto shell = shell_user_sid();
  const auto& own = current_user_sid();
  if (!shell || !own) return std::nullopt;
  return *shell == *own;
}

SystemFacts& real_system_facts() {
  static RealSystemFacts facts;
  return facts;
}

}  // namespace marsolin::platform
