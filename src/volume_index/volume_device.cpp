#include "volume_index/volume_device.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <array>
#include <mutex>
#include <utility>

#include "platform/error.h"
#include "platform/handle.h"

namespace marsolin::scanner::mft {
namespace {

// Reads may come from several threads at once. The system serialises the
// reads of one synchronous handle, so each read at the same time takes a
// handle of its own, opened again from the first: the same device, whatever
// its name now points to.
class HandleDevice final : public VolumeDevice {
 public:
  explicit HandleDevice(platform::unique_handle handle) {
    handles_[0].handle = std::move(handle);
    opened_ = 1;
  }

  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    auto [at, handle] = take();
    auto read = read_with(handle, offset, out);
    give_back(at);
    return read;
  }

 private:
  static constexpr std::size_t k_max_handles = 4;
  struct Held {
    platform::unique_handle handle;
    bool busy = false;
  };

  static Result<void> read_with(HANDLE handle, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
      OVERLAPPED at{};
      std::uint64_t position = offset + done;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD got = 0;
      if (!::ReadFile(handle, out.data() + done, want, &got, &at)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) return err(short_read_text(offset, out.size(), done));
        return err(platform::os_error_text(code));
      }
      if (got == 0) return err(short_read_text(offset, out.size(), done));
      done += got;
    }
    return ok();
  }

  // A handle no other read uses, with its place; the first one, shared,
  // when no other can be opened (those reads then wait for each other).
  std::pair<std::size_t, HANDLE> take() const {
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < opened_; ++i) {
      if (!handles_[i].busy) {
        handles_[i].busy = true;
        return {i, handles_[i].handle.get()};
      }
    }
    if (opened_ < k_max_handles) {
      platform::unique_handle again(::ReOpenFile(handles_[0].handle.get(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_SEQUENTIAL_SCAN));
      if (again) {
        Held& held = handles_[opened_];
        held.handle = std::move(again);
        held.busy = true;
        return {opened_++, held.handle.get()};
      }
    }
    return {k_max_handles, handles_[0].handle.get()};
  }

  void give_back(std::size_t at) const {
    if (at == k_max_handles) return;  // shared, never taken
    std::lock_guard guard(lock_);
    handles_[at].busy = false;
  }

  mutable std::mutex lock_;
  mutable std::array<Held, k_max_handles> handles_;
  mutable std::size_t opened_ = 0;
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
