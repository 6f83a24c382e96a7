#include "platform/error.h"

#include "platform/handle.h"
#include "platform/text.h"

namespace marsolin::platform {

std::string os_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  unique_local owner(buffer);
  std::wstring message = n ? std::wstring(buffer, n) : std::wstring();
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) message = L"Unknown error";
  return to_utf8(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() { return os_error_text(::GetLastError()); }

}  // namespace marsolin::platform
