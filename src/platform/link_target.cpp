#include "platform/link_target.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/long_path.h"

namespace marsolin::platform {
namespace {

// The reparse data layout of symbolic links and mount points, as the file
// system hands it out (user-mode headers do not declare it).
constexpr std::uint32_t k_tag_symlink = 0xA000000C;
constexpr std::uint32_t k_tag_mount_point = 0xA0000003;
constexpr std::uint32_t k_symlink_relative = 1;
constexpr std::size_t k_header = 8;  // tag, data length, reserved

std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::optional<std::wstring> name_at(const std::vector<std::uint8_t>& b, std::size_t buffer, std::uint16_t offset,
                                    std::uint16_t length) {
  if (length % 2 != 0 || buffer + offset + length > b.size()) return std::nullopt;
  std::wstring out(length / 2, L'\0');
  std::memcpy(out.data(), b.data() + buffer + offset, length);
  return out;
}

// "\??\C:\x" is how the system stores an absolute target.
std::wstring strip_nt_prefix(std::wstring name) {
  if (name.starts_with(L"\\??\\UNC\\")) return L"\\\\" + name.substr(8);
  if (name.starts_with(L"\\??\\")) return name.substr(4);
  return name;
}

}  // namespace

std::optional<std::filesystem::path> read_link_target(const std::filesystem::path& link) {
  unique_handle h(::CreateFileW(long_path_of(link).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return std::nullopt;
  std::vector<std::uint8_t> b(16 * 1024);
  DWORD got = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, b.data(), static_cast<DWORD>(b.size()), &got,
                         nullptr)) {
    return std::nullopt;
  }
  b.resize(got);
  if (b.size() < k_header + 8) return std::nullopt;
  const std::uint32_t tag = u32_at(b, 0);
  const std::uint16_t sub_off = u16_at(b, 8), sub_len = u16_at(b, 10);
  const std::uint16_t print_off = u16_at(b, 12), print_len = u16_at(b, 14);
  std::optional<std::wstring> name;
  bool relative = false;
  if (tag == k_tag_symlink) {
    if (b.size() < k_header + 12) return std::nullopt;
    relative = (u32_at(b, 16) & k_symlink_relative) != 0;
    name = name_at(b, k_header + 12, print_len ? print_off : sub_off, print_len ? print_len : sub_len);
  } else if (tag == k_tag_mount_point) {
    name = name_at(b, k_header + 8, print_len ? print_off : sub_off, print_len ? print_len : sub_len);
  } else {
    return std::nullopt;
  }
  if (!name || name->empty()) return std::nullopt;
  return std::filesystem::path(relative ? *name : strip_nt_prefix(*name));
}

}  // namespace marsolin::platform
