#include "platform/admin_only_file.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/held_walk.h"
#include "platform/long_path.h"

namespace marsolin::platform {

Result<void> write_admin_only_file(const std::filesystem::path& path, std::string_view bytes) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(k_admin_only_file_sddl, SDDL_REVISION_1, &sd, nullptr)) {
    return err("构造管理员文件 ACL 失败: " + last_error_text());
  }
  unique_local descriptor(sd);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  unique_handle file(::CreateFileW(long_path_of(path).c_str(), GENERIC_WRITE | DELETE, 0, &attributes, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return err(last_error_text());
  // Only a whole, flushed file keeps the name: else the one made here goes.
  auto failed = [&file] {
    auto why = err(last_error_text());
    (void)delete_held(file.get());
    return why;
  };
  std::size_t at = 0;
  while (at < bytes.size()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1u << 20));
    if (!::WriteFile(file.get(), bytes.data() + at, chunk, &wrote, nullptr) || wrote == 0) return failed();
    at += wrote;
  }
  if (!::FlushFileBuffers(file.get())) return failed();
  return ok();
}

}  // namespace marsolin::platform
