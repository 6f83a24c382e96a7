#pragma once
// The privileged service's protocol, without the transport: one UTF-8 request
// of TAB-separated fields, one reply "ok" or "err<TAB>message".
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/result.h"

namespace marsolin::cleaner {

inline constexpr const char* k_privileged_pipe = "\\\\.\\pipe\\corvalde.privileged";
inline constexpr std::size_t k_privileged_reply_limit = 8192;
inline constexpr unsigned k_privileged_timeout_ms = 3000;

// Joins the verb and fields with TAB. A field holding TAB, CR, LF or NUL
// would shift or split the service's fields, so it is refused.
Result<std::string> build_privileged_request(std::string_view verb, std::initializer_list<std::string_view> fields);

// The reply trimmed of white space: "ok" succeeds; "err<TAB>m" fails with m;
// anything else fails with the whole trimmed text (empty for an empty reply).
Result<void> interpret_privileged_reply(std::string_view reply);

// Unicode white space at both ends removed (the reply is UTF-8).
std::string trim_unicode_space(std::string_view text);

}  // namespace marsolin::cleaner
