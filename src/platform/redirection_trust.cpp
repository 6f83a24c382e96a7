#include "platform/redirection_trust.h"

#include <windows.h>

#include "platform/error.h"

namespace marsolin::platform {
namespace {

// The policy's one word of flags; bit 0 asks for enforcement.
constexpr std::uint32_t k_enforce = 0x1;

}  // namespace

RedirectionTrust judge_redirection_trust(bool set_ok, unsigned long set_error, bool read_ok, std::uint32_t flags_read) {
  if (!set_ok) return {false, "系统拒绝了该策略: " + os_error_text(set_error)};
  if (!read_ok || !(flags_read & k_enforce)) return {false, "系统接受了请求但未启用该策略"};
  return {true, {}};
}

RedirectionTrust enforce_redirection_trust() {
  DWORD flags = k_enforce;
  bool set_ok = ::SetProcessMitigationPolicy(ProcessRedirectionTrustPolicy, &flags, sizeof flags) != FALSE;
  DWORD set_error = set_ok ? 0 : ::GetLastError();
  DWORD read = 0;
  bool read_ok =
      set_ok && ::GetProcessMitigationPolicy(::GetCurrentProcess(), ProcessRedirectionTrustPolicy, &read, sizeof read);
  return judge_redirection_trust(set_ok, set_error, read_ok, read);
}

}  // namespace marsolin::platform
