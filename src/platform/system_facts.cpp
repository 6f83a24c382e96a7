#include "platform/system_facts.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/error.h"
#include "platform/explorer.h"
#include "platform/handle.h"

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

  bool is_elevated() override {
    unique_handle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return false;
    return elevation.TokenIsElevated != 0;
  }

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
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = verb.c_str();
    std::wstring file_text = file.wstring();
    std::wstring dir_text = directory.wstring();
    info.lpFile = file_text.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = dir_text.empty() ? nullptr : dir_text.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteOutcome outcome;
    BOOL started = ::ShellExecuteExW(&info);
    outcome.instance = reinterpret_cast<std::intptr_t>(info.hInstApp);
    if (!started) {
      outcome.last_error = ::GetLastError();
      // A failed call can leave hInstApp untouched; never report it as started.
      if (outcome.instance > 32) outcome.instance = SE_ERR_ACCESSDENIED;
    }
    return outcome;
  }
};

}  // namespace

Result<void> SystemFacts::start_process(const std::filesystem::path& program, const std::wstring& command_line,
                                        unsigned long creation_flags, unsigned long* code) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring line = command_line;  // CreateProcessW may write into it
  if (code) *code = 0;
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, creation_flags, nullptr, nullptr,
                        &startup, &info)) {
    DWORD failure = ::GetLastError();
    if (code) *code = failure;
    return err(os_error_text(failure));
  }
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);
  return ok();
}

Result<void> SystemFacts::show_in_folder(const std::filesystem::path& item) { return select_in_explorer(item); }

SystemFacts& real_system_facts() {
  static RealSystemFacts facts;
  return facts;
}

}  // namespace marsolin::platform
