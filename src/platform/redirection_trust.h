#pragma once
// Windows' redirection-trust mitigation: once enforced, the process follows
// no junction or mount point that a non-administrator made. Newer systems
// offer it; elsewhere (older Windows, Wine) it is said in the log.
#include <cstdint>
#include <string>

namespace marsolin::platform {

struct RedirectionTrust {
  bool enforced = false;
  std::string why_not;  // when not enforced
};

// What the calls answered: SetProcessMitigationPolicy's result and error,
// and the flags GetProcessMitigationPolicy reads back.
// Enforced only when the read-back says so: a system that accepts the call
// but does not know the policy (Wine answers yes and reads back nothing)
// does not offer it.
RedirectionTrust judge_redirection_trust(bool set_ok, unsigned long set_error, bool read_ok, std::uint32_t flags_read);

// Asks for enforcement for the running process.
RedirectionTrust enforce_redirection_trust();

}  // namespace marsolin::platform
