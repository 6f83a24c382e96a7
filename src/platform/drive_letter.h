#pragma once
// The one reading of a drive letter out of a text ("d", "D:", "  d:\\x",
// %SystemDrive%): the first ASCII letter found from the start, upper-cased.
// Only the text is read; whether the drive exists is the caller's question.
// No <windows.h>.
#include <optional>
#include <string_view>

namespace marsolin::platform {

// None when the text holds no ASCII letter (A-Z, a-z).
std::optional<char> drive_letter_in(std::string_view text);
std::optional<char> drive_letter_in(std::wstring_view text);

}  // namespace marsolin::platform
