#include "volume_index/volume_device.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <array>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/error.h"
#include "platform/handle.h"

namespace marsolin::scanner::mft {
namespace {

// Reads may come from several threads at once. The system serialises the
// reads of one synchronous handle, so each read at the same time takes a
// handle of its own, opened again from the first: the same device, whatever
// its name now points to. A read holds its handle alone, so it places the
// handle and reads from there: a read given its offset in an OVERLAPPED
// posts a completion, which under Wine is a round trip to its server for
// every read.
class HandleDevice final : public VolumeDevice {
 public:
  explicit HandleDevice(platform::unique_handle handle) {
    handles_[0].handle = std::move(handle);
    opened_ = 1;
  }

  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t at = take();
    auto read = read_with(handles_[at].handle.get(), offset, out);
    give_back(at);
    return read;
  }

 private:
  static constexpr std::size_t k_max_handles = 8;
  struct Held {
    platform::unique_handle handle;
    bool busy = false;
  };

  static Result<void> read_with(HANDLE handle, std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
      return err(short_read_text(offset, out.size(), 0));
    }
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return err(platform::last_error_text());
    std::size_t done = 0;
    while (done < out.size()) {
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
      DWORD got = 0;
      if (!::ReadFile(handle, out.data() + done, want, &got, nullptr)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) return err(short_read_text(offset, out.size(), done));
        return err(platform::os_error_text(code));
      }
      if (got == 0) return err(short_read_text(offset, out.size(), done));
      done += got;
    }
    return ok();
  }

  // A handle no other read uses: a free one, one opened again, or, when no
  // other can be opened, the next one given back.
  std::size_t take() const {
    std::unique_lock lock(lock_);
    for (;;) {
      for (std::size_t i = 0; i < opened_; ++i) {
        if (!handles_[i].busy) {
          handles_[i].busy = true;
          return i;
        }
      }
      if (opened_ < k_max_handles && !reopen_failed_) {
        platform::unique_handle again(::ReOpenFile(handles_[0].handle.get(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_SEQUENTIAL_SCAN));
        if (again) {
          Held& held = handles_[opened_];
          held.handle = std::move(again);
          held.busy = true;
          return opened_++;
        }
        reopen_failed_ = true;
      }
      given_back_.wait(lock);
    }
  }

  void give_back(std::size_t at) const {
    {
      std::lock_guard guard(lock_);
      handles_[at].busy = false;
    }
    given_back_.notify_one();
  }

  mutable std::mutex lock_;
  mutable std::condition_variable given_back_;
  mutable std::array<Held, k_max_handles> handles_;
  mutable std::size_t opened_ = 0;
  mutable bool reopen_failed_ = false;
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
