#include "platform/user_sid.h"

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <vector>

#include "platform/handle.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

std::optional<std::string> token_user_sid(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  unique_handle token(raw);
  DWORD needed = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
  if (needed == 0) return std::nullopt;
  std::vector<std::uint64_t> buffer((needed + 7) / 8);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size() * 8), &needed)) {
    return std::nullopt;
  }
  return sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

}  // namespace

std::optional<std::string> sid_text(void* sid) {
  unique_local text;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, reinterpret_cast<LPWSTR*>(text.put()))) return std::nullopt;
  return to_utf8(static_cast<const wchar_t*>(text.get()));
}

std::optional<bool> token_elevated() {
  unique_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return std::nullopt;
  return elevation.TokenIsElevated != 0;
}

const std::optional<std::string>& current_user_sid() {
  static const std::optional<std::string> sid = token_user_sid(::GetCurrentProcess());
  return sid;
}

std::optional<std::string> shell_user_sid() {
  HWND shell = ::GetShellWindow();
  if (!shell) return std::nullopt;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(shell, &pid);
  if (pid == 0) return std::nullopt;
  unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  return token_user_sid(process.get());
}

}  // namespace marsolin::platform
