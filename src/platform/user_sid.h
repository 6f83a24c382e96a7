#pragma once
// What this process's token says: the SID of the user it runs as, in its
// text form ("S-1-5-21-…"), looked up once, and whether it is elevated;
// nothing when the token cannot be read.
#include <optional>
#include <string>

namespace marsolin::platform {

const std::optional<std::string>& current_user_sid();

// The SID of the user whose desktop shell (Explorer's window) runs, read
// afresh; nothing without a shell window or when its token cannot be read.
std::optional<std::string> shell_user_sid();

// Read afresh each time; unknown when the token cannot be read, and each
// caller picks its own safe side for that.
std::optional<bool> token_elevated();

// A SID (a PSID) in its text form; nothing for a null or unreadable one.
std::optional<std::string> sid_text(void* sid);

}  // namespace marsolin::platform
