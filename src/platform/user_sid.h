#pragma once
// The SID of the user this process runs as, in its text form ("S-1-5-21-…"),
// looked up once; nothing when the token cannot be read.
#include <optional>
#include <string>

namespace marsolin::platform {

const std::optional<std::string>& current_user_sid();

// A SID (a PSID) in its text form; nothing for a null or unreadable one.
std::optional<std::string> sid_text(void* sid);

}  // namespace marsolin::platform
