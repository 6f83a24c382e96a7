#include "platform/volumes.h"

#include <windows.h>

#include <cwchar>

#include "platform/error.h"
#include "platform/text.h"

namespace marsolin::platform {
namespace {

// A buffer's text up to its first NUL, or all of it when there is none.
std::string buffer_text(const wchar_t* buffer, std::size_t size) {
  std::size_t n = 0;
  while (n < size && buffer[n] != L'\0') ++n;
  return to_utf8(std::wstring_view(buffer, n));
}

class RealVolumeProbe final : public VolumeProbe {
 public:
  std::uint32_t logical_drives() override { return ::GetLogicalDrives(); }

  unsigned drive_type(const std::wstring& root) override { return ::GetDriveTypeW(root.c_str()); }

  Result<VolumeSpace> space(const std::wstring& root) override {
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) return err(last_error_text());
    return VolumeSpace{available.QuadPart, total.QuadPart, free.QuadPart};
  }

  std::optional<VolumeNames> names(const std::wstring& root) override {
    wchar_t volume[260] = {};
    wchar_t file_system[64] = {};
    if (!::GetVolumeInformationW(root.c_str(), volume, 260, nullptr, nullptr, nullptr, file_system, 64)) {
      return std::nullopt;
    }
    return VolumeNames{buffer_text(volume, 260), buffer_text(file_system, 64)};
  }
};

}  // namespace

QuietDriveErrors::QuietDriveErrors() {
  DWORD previous = 0;
  changed_ = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous) != FALSE;
  previous_ = previous;
}

QuietDriveErrors::~QuietDriveErrors() {
  if (changed_) ::SetThreadErrorMode(static_cast<DWORD>(previous_), nullptr);
}

VolumeProbe& real_volume_probe() {
  static RealVolumeProbe probe;
  return probe;
}

}  // namespace marsolin::platform
