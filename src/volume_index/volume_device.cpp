#include "volume_index/volume_device.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/error.h"
#include "platform/handle.h"

namespace marsolin::scanner::mft {
namespace {

class HandleDevice final : public VolumeDevice {
 public:
  explicit HandleDevice(platform::unique_handle handle) : handle_(std::move(handle)) {}

  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
      OVERLAPPED at{};
      std::uint64_t position = offset + done;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD got = 0;
      if (!::ReadFile(handle_.get(), out.data() + done, want, &got, &at)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) return err(short_read_text(offset, out.size(), done));
        return err(platform::os_error_text(code));
      }
      if (got == 0) return err(short_read_text(offset, out.size(), done));
      done += got;
    }
    return ok();
  }

 private:
  platform::unique_handle handle_;
};

}  // namespace

std::wstring volume_device_path(char drive_letter) {
  std::wstring path = L"\\\\.\\";
  path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(drive_letter)));
  path.push_back(L':');
  return path;
}

Result<std::unique_ptr<VolumeDevice>> open_volume_device(const std::filesystem::path& path) {
  platform::unique_handle h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h) return err(platform::last_error_text());
  return std::unique_ptr<VolumeDevice>(std::make_unique<HandleDevice>(std::move(h)));
}

}  // namespace marsolin::scanner::mft
