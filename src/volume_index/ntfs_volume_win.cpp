// The Windows side of opening a volume: the device and the file-system name.
#include <windows.h>

#include "platform/error.h"
#include "platform/text.h"
#include "volume_index/engine_choice.h"
#include "volume_index/ntfs_volume.h"

namespace marsolin::scanner::mft {

Result<NtfsVolume> open_ntfs_volume(char drive_letter) {
  auto device = open_volume_device(volume_device_path(drive_letter));
  if (!device) return err("打开 NTFS 卷失败: " + device.error());
  return open_ntfs_volume(std::move(*device));
}

std::optional<std::string> volume_file_system(char drive_letter) {
  std::wstring root;
  root.push_back(static_cast<wchar_t>(static_cast<unsigned char>(drive_letter)));
  root += L":\\";
  wchar_t name[16] = {};
  if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, 16)) return std::nullopt;
  std::wstring_view units(name, 16);
  while (!units.empty() && units.back() == L'\0') units.remove_suffix(1);
  return platform::to_utf8(units);
}

bool is_ntfs_volume(char drive_letter) {
  auto name = volume_file_system(drive_letter);
  return name && is_ntfs_name(*name);
}

}  // namespace marsolin::scanner::mft
