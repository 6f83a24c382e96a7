#include "platform/file_lock.h"

#include <sddl.h>
#include <windows.h>

#include <cstdio>

#include "core/siphash.h"
#include "core/strfmt.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/path_compare.h"
#include "platform/text.h"
#include "platform/user_sid.h"

namespace marsolin::platform {
namespace {

// The folder as the system resolves it when it exists, so a link or a short
// name in the path still names the same lock.
std::string lock_form(const std::filesystem::path& file) {
  std::filesystem::path full = file;
  if (auto at = final_path(file.parent_path())) full = std::filesystem::path(*at) / file.filename();
  return path_compare_form(to_utf8(full.native()));
}

std::string hex64(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

FileLock::~FileLock() {
  if (mutex_) ::ReleaseMutex(mutex_.get());
}

std::wstring file_lock_name(const std::filesystem::path& file) {
  auto form = lock_form(file);
  SipHasher13 low(0x6d61'7273'6f6c'696eULL, 0x66696c65'6c6f636bULL), high(0x7265'636f'7264'7321ULL, 0);
  low.write(form);
  high.write(form);
  // Global: the admin-only home is one folder for every session's copies.
  return to_wide("Global\\Marsolin.file." + hex64(high.finish()) + hex64(low.finish()));
}

Result<FileLock> lock_file(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  auto name = file_lock_name(file);
  // The user's copies, elevated or not, share it; no one else may hold it.
  std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
  if (const auto& sid = current_user_sid()) sddl += L"(A;;0x00100001;;;" + to_wide(*sid) + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return err("无法建立文件锁: " + last_error_text());
  }
  unique_local held_descriptor(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  unique_handle mutex(::CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
  if (!mutex) return err("无法建立文件锁: " + last_error_text());
  DWORD waited = ::WaitForSingleObject(mutex.get(), static_cast<DWORD>(wait.count()));
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return FileLock(std::move(mutex));
  if (waited == WAIT_TIMEOUT) return err("另一个程序副本正在写入这个文件，请稍后重试");
  return err("等待文件锁失败: " + last_error_text());
}

}  // namespace marsolin::platform
