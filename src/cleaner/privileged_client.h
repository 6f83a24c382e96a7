#pragma once
// Client of the product's privileged service: one request, one reply, over a
// message-mode named pipe, the whole call bounded by one time-out.
#include <initializer_list>
#include <string>
#include <string_view>

#include "cleaner/privileged_reply.h"
#include "core/result.h"

namespace marsolin::cleaner {

inline constexpr const char* k_service_not_running = "特权服务未运行";

inline constexpr const char* k_request_field_invalid = "特权服务请求包含无效字符";

// Sends the verb and its fields as one TAB-separated request and answers the
// reply text (invalid UTF-8 replaced), or "特权服务未运行" for any transport
// failure: no service, no free instance, no reply within `timeout_ms` of the
// start of the call, a reply over 8192 bytes. A field holding TAB, CR, LF or
// NUL is refused here, before anything is sent. The service may identify
// this client but never act as it.
Result<std::string> send_privileged_request(std::string_view verb, std::initializer_list<std::string_view> fields,
                                            std::string_view pipe_name = k_privileged_pipe,
                                            unsigned timeout_ms = k_privileged_timeout_ms);

}  // namespace marsolin::cleaner
