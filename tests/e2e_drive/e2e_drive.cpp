// Maps a drive letter to a host folder, or removes it, through Wine's mount
// manager, for the end-to-end page tests:
//   e2e_drive <letter> <host folder>   maps the letter as a fixed drive
//   e2e_drive <letter>                 removes it
// A link put into the prefix's dosdevices by hand is seen only by processes
// whose wineserver started after it; the mount manager's own request makes
// the drive known to every process at once.
#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The mount manager's request to define a drive (Wine's ddk/mountmgr.h).
struct UnixDrive {
  ULONG size;
  ULONG type;
  ULONG fs_type;
  DWORD serial;
  ULONGLONG unix_dev;
  WCHAR letter;
  USHORT mount_point_offset;
  USHORT device_offset;
  USHORT label_offset;
};

// CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)
constexpr DWORD k_define_unix_drive = 0x6DC080;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || !std::isalpha(static_cast<unsigned char>(argv[1][0]))) return 2;
  const std::string folder = argc == 3 ? argv[2] : "";
  std::vector<char> request(sizeof(UnixDrive) + (folder.empty() ? 0 : folder.size() + 1), 0);
  auto* drive = reinterpret_cast<UnixDrive*>(request.data());
  drive->size = static_cast<ULONG>(request.size());
  drive->letter = static_cast<WCHAR>(argv[1][0] | 0x20);
  drive->type = folder.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_FIXED;
  if (!folder.empty()) {
    drive->mount_point_offset = sizeof(UnixDrive);
    std::memcpy(request.data() + sizeof(UnixDrive), folder.c_str(), folder.size() + 1);
  }
  HANDLE manager = ::CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) return 3;
  BOOL ok = ::DeviceIoControl(manager, k_define_unix_drive, request.data(), static_cast<DWORD>(request.size()), nullptr,
                              0, nullptr, nullptr);
  ::CloseHandle(manager);
  return ok ? 0 : 4;
}
