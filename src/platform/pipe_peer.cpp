#include "platform/pipe_peer.h"

#include <sddl.h>

#include <vector>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/text.h"

namespace marsolin::platform {

Result<unsigned long> pipe_server_process(HANDLE pipe) {
  ULONG id = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &id)) return err(last_error_text());
  return static_cast<unsigned long>(id);
}

Result<std::string> process_account(unsigned long process_id) {
  unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return err(last_error_text());
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) return err(last_error_text());
  unique_handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return err(last_error_text());
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return err(last_error_text());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return err(last_error_text());
  }
  std::string sid = to_utf8(text);
  ::LocalFree(text);
  return sid;
}

}  // namespace marsolin::platform
