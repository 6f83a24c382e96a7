#pragma once
#include <windows.h>

#include <string>

namespace marsolin::platform {

// The operating system's text for an error code: "<system message> (os error N)".
std::string os_error_text(DWORD code);
// The same for GetLastError().
std::string last_error_text();

}  // namespace marsolin::platform
