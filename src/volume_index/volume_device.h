#pragma once
// Where the volume reader gets its bytes: the raw volume device (\\.\C:),
// an image file, or memory. Every read is positioned and whole: a read that
// delivers fewer bytes than asked is a failure, never a buffer of stale bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace marsolin::scanner::mft {

class VolumeDevice {
 public:
  virtual ~VolumeDevice() = default;
  // Fills `out` from byte `offset`; the error carries the system's text.
  [[nodiscard]] virtual Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// The text of a read that delivered fewer bytes than asked.
inline std::string short_read_text(std::uint64_t offset, std::size_t asked, std::size_t got) {
  return "读取不完整: 偏移 " + std::to_string(offset) + " 请求 " + std::to_string(asked) + " 字节，仅得到 " +
         std::to_string(got) + " 字节";
}

// An image held in memory (tests, fuzzing).
class MemoryDevice final : public VolumeDevice {
 public:
  explicit MemoryDevice(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
      std::size_t got = offset > bytes_.size() ? 0 : bytes_.size() - static_cast<std::size_t>(offset);
      return err(short_read_text(offset, out.size(), got));
    }
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return ok();
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A device or file opened for reading with the sequential-scan hint, shared
// for reading and writing: "\\.\C:" or an image file. Errors carry the
// system's text.
[[nodiscard]] Result<std::unique_ptr<VolumeDevice>> open_volume_device(const std::filesystem::path& path);

// "\\.\" + letter + ":".
std::wstring volume_device_path(char drive_letter);

}  // namespace marsolin::scanner::mft
