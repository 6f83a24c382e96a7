#pragma once
// The SID of the user this process runs as, in its text form ("S-1-5-21-…"),
// looked up once; nothing when the token cannot be read.
#include <optional>
#include <string>

namespace marsolin::platform {

const std::optional<std::string>& current_user_sid();

}  // namespace marsolin::platform
