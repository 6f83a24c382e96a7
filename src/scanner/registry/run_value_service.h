#pragma once
// Asking the privileged service to delete a Run value: "ping" to see it is
// there, "disable_app_startup" with the root, key and value name. HKCU is
// sent as the user's own hive under HKU, found by whoami's SID.
#include <string>
#include <string_view>

#include "cleaner/privileged_client.h"
#include "cleaner/privileged_reply.h"
#include "core/result.h"
#include "platform/tool_lookup.h"

namespace marsolin::registry {

struct PrivilegedChannel {
  std::string pipe = cleaner::k_privileged_pipe;
  unsigned timeout_ms = cleaner::k_privileged_timeout_ms;
  // Who must serve the pipe; none: the privileged service itself.
  cleaner::ExpectedServer server = {};
};

// The SID in whoami's "/user /fo csv /nh" output: the last field, quotes and
// blanks gone, which must begin with "S-1-".
Result<std::string> parse_whoami_sid(std::string_view output);

// Runs whoami (by its path in the system folder) and reads the SID, anew
// at every call.
Result<std::string> current_user_sid_from_whoami(const platform::ToolLookup& tools);

// True when the service answers "ping" with "ok"; every failure is false.
bool ping_privileged_service(const PrivilegedChannel& channel = {});

// Nothing when the service deleted the value; else why it did not
// ("特权服务未运行" when it is not there). Nothing is sent when the SID of
// HKCU cannot be found.
Result<void> disable_app_startup_via_service(std::string_view root, std::string_view key_path,
                                             std::string_view value_name, const platform::ToolLookup& tools,
                                             const PrivilegedChannel& channel = {});

}  // namespace marsolin::registry
