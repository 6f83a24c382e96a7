#include "platform/junctions.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/handle.h"
#include "platform/long_path.h"
#include "platform/walk.h"

namespace marsolin::platform {
namespace {

// The mount-point layout of REPARSE_DATA_BUFFER, which mingw's headers lack.
struct MountPointHeader {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};
constexpr std::size_t k_header_size = 8;  // tag, data length, reserved
constexpr DWORD k_set_reparse_point = CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 41, METHOD_BUFFERED, FILE_SPECIAL_ACCESS);
constexpr DWORD k_get_reparse_point = CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 42, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD k_tag_mount_point = 0xA0000003;

std::string junction_error(const std::string& text) { return "创建目录联接失败：" + text; }

unique_handle open_reparse(const std::wstring& path, DWORD access) {
  return unique_handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr));
}

class NativeLinks final : public DirectoryLinks {
 public:
  Result<void> make(const std::filesystem::path& link, const std::filesystem::path& target) override {
    auto full = full_path(target);
    if (!full) return err(junction_error(full.error()));
    auto buffer = mount_point_data(display_form(*full));
    if (!buffer) return err(junction_error(os_error_text(ERROR_FILENAME_EXCED_RANGE)));

    std::wstring at = long_path_of(link);
    if (!::CreateDirectoryW(at.c_str(), nullptr)) return err(junction_error(last_error_text()));
    unique_handle h = open_reparse(at, GENERIC_WRITE);
    DWORD code = 0;
    DWORD returned = 0;
    if (!h) {
      code = ::GetLastError();
    } else if (!::DeviceIoControl(h.get(), k_set_reparse_point, buffer->data(), static_cast<DWORD>(buffer->size()),
                                  nullptr, 0, &returned, nullptr)) {
      code = ::GetLastError();
    }
    h.reset();
    if (code != 0) {
      ::RemoveDirectoryW(at.c_str());  // the empty folder made for the link
      return err(junction_error(os_error_text(code)));
    }
    return ok();
  }

  std::optional<std::wstring> target_of(const std::filesystem::path& link) override {
    unique_handle h = open_reparse(long_path_of(link), FILE_READ_ATTRIBUTES);
    if (!h) return std::nullopt;
    std::vector<std::byte> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD returned = 0;
    if (!::DeviceIoControl(h.get(), k_get_reparse_point, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                           &returned, nullptr)) {
      return std::nullopt;
    }
    return mount_point_target(std::span<const std::byte>(buffer.data(), returned));
  }

  Result<void> remove(const std::filesystem::path& link) override {
    if (auto failed = remove_link(link)) return err(failed->text);
    return ok();
  }

  Result<LinkFacts> facts_of(const std::filesystem::path& link) override { return read_link_facts(link); }

  Result<void> give_facts(const std::filesystem::path& link, const LinkFacts& facts) override {
    return apply_link_facts(link, facts);
  }
};

}  // namespace

DirectoryLinks& native_directory_links() {
  static NativeLinks links;
  return links;
}

std::optional<std::vector<std::byte>> mount_point_data(std::wstring_view target) {
  std::wstring print(target);
  std::wstring substitute = L"\\??\\" + print;
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  if (names + sizeof(MountPointHeader) > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) return std::nullopt;
  std::vector<std::byte> buffer(sizeof(MountPointHeader) + names);
  MountPointHeader head{};
  head.tag = k_tag_mount_point;
  head.data_length = static_cast<WORD>(sizeof(MountPointHeader) - k_header_size + names);
  head.substitute_offset = 0;
  head.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  head.print_offset = static_cast<WORD>(head.substitute_length + sizeof(wchar_t));
  head.print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data(), &head, sizeof head);
  std::memcpy(buffer.data() + sizeof head, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + sizeof head + head.print_offset, print.c_str(), (print.size() + 1) * sizeof(wchar_t));
  return buffer;
}

std::optional<std::wstring> mount_point_target(std::span<const std::byte> data) {
  if (data.size() < sizeof(MountPointHeader)) return std::nullopt;
  MountPointHeader head{};
  std::memcpy(&head, data.data(), sizeof head);
  if (head.tag != k_tag_mount_point || k_header_size + head.data_length > data.size()) return std::nullopt;
  std::size_t start = sizeof head + head.substitute_offset;
  if (start + head.substitute_length > k_header_size + head.data_length || head.substitute_length % 2 != 0) {
    return std::nullopt;
  }
  std::wstring name(head.substitute_length / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), data.data() + start, head.substitute_length);
  if (!name.starts_with(L"\\??\\")) return std::nullopt;
  return name.substr(4);
}

}  // namespace marsolin::platform
