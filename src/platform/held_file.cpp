#include "platform/held_file.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/long_path.h"

namespace marsolin::platform {

Result<HeldFile> HeldFile::open(const std::filesystem::path& path) {
  HeldFile held;
  held.handle_.reset(::CreateFileW(long_path_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.handle_) return err(os_error_text(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(held.handle_.get(), &info)) return err(os_error_text(::GetLastError()));
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    return err(os_error_text(ERROR_FILE_NOT_FOUND));
  }
  // Backups are small; anything past this is not one.
  constexpr DWORD k_most = 64u << 20;
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > k_most) return err(os_error_text(ERROR_FILE_TOO_LARGE));
  held.bytes_.resize(info.nFileSizeLow);
  DWORD got = 0;
  if (info.nFileSizeLow && !::ReadFile(held.handle_.get(), held.bytes_.data(), info.nFileSizeLow, &got, nullptr)) {
    return err(os_error_text(::GetLastError()));
  }
  held.bytes_.resize(got);
  return held;
}

}  // namespace marsolin::platform
