#pragma once
// Client of the product's privileged service: one request, one reply, over a
// message-mode named pipe, the whole call bounded by one time-out.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "cleaner/privileged_reply.h"
#include "core/result.h"

namespace marsolin::cleaner {

inline constexpr const char* k_service_not_running = "特权服务未运行";

inline constexpr const char* k_request_field_invalid = "特权服务请求包含无效字符";

// The privileged service in the service manager, and the account it runs as.
inline constexpr const wchar_t* k_privileged_service_name = L"CorvaldePrivileged";
inline constexpr const char* k_local_system_sid = "S-1-5-18";

// Who may answer on the pipe: the process and the account it runs as.
struct PipeServer {
  unsigned long process_id = 0;
  std::string account_sid;
};

// The server the pipe must lead to, or why there is none.
using ExpectedServer = std::function<Result<PipeServer>()>;

// The service's process as the service manager reports it now, under
// LocalSystem.
ExpectedServer privileged_service_server(std::wstring service = k_privileged_service_name);

// Whether the pipe's server (as the pipe reports it) is the one expected:
// same process, same account. Anything unknown is a refusal: a program of
// the user's that made the pipe before the service must not answer for it.
Result<void> judge_pipe_server(const Result<PipeServer>& actual, const Result<PipeServer>& expected);

// Sends the verb and its fields as one TAB-separated request and answers the
// reply text (invalid UTF-8 replaced), or "特权服务未运行" for any transport
// failure: no service, no free instance, no reply within `timeout_ms` of the
// start of the call, a reply over 8192 bytes. A field holding TAB, CR, LF or
// NUL is refused here, before anything is sent. The service may identify
// this client but never act as it, and nothing is sent to a server that is
// not `expected` (none: the privileged service).
Result<std::string> send_privileged_request(std::string_view verb, std::initializer_list<std::string_view> fields,
                                            std::string_view pipe_name = k_privileged_pipe,
                                            unsigned timeout_ms = k_privileged_timeout_ms,
                                            const ExpectedServer& expected = {});

}  // namespace marsolin::cleaner
